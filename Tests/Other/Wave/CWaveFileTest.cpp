#include "Other/Wave/CWaveFile.h"
