# Sourced by the build scripts: lets ccache hit across clones and worktrees of the
# project (paths below the checkout are hashed relative to it) and across the
# precompiled GoogleTest header, which ccache refuses without this sloppiness.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
