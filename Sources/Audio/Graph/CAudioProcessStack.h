// The wrapper of a definition with "is-stacked": for every channel group of its
// main port a chain of N copies of the definition's process in series, N being
// the rounded value of the "stack-param" parameter for that group (1 without
// one). Copy k reads element k of its parameters. The first copy takes the
// group's channels, the last copies are the stack's output (its forwards). With
// "is-channel-stack" each channel gets its own column of copies. Ports listed in
// "stack-pt-ports" (other than the main port) reach every copy, not only the
// first: a sidechain that each copy's detector hears. A group with no copies
// passes its channels on untouched, also while other groups have copies.
// init runs in the factory; the rebuild runs on the audio thread in the update
// step and creates and destroys member processes there.
//
// With copies made ahead switched off (setBuildAhead) and an attended
// CGraphPreparer in the context, each group keeps one spare copy made on the
// main thread for the place where its next copy would go (the next instance,
// all its columns). A count that grows by one takes the spare, which is the
// process the rebuild would make there, and asks for the next one; copies taken
// out go back to the main thread to be deleted. Spares neither run nor link.
// Growth by more than one, a spare not there yet, offline rendering and graphs
// without a preparer build inline as before.
//
// With copies made ahead (the default), every place up to the largest count the
// stack parameter allows holds a fresh copy, never run nor linked, made off the
// audio thread when the stack first updates there (activation). A count that
// grows takes the fresh copies of its places; one that falls retires the copies
// that ran (their filters and followers hold the past), and asks the main
// thread for fresh ones for those places. A count that comes back before the
// main thread made them holds the old count (the old sound plays on) for at most
// the hand-off's hold, then builds what is missing inline as without a preparer.
// While audio flows, a count that moves crossfades (raised cosine, kFadeSeconds)
// from the old chain's output to the new one's: the longer chain runs whole
// during the fade (bands that leave keep running behind the new last one until
// it ends), and both ends feed a fade of the group's own, made with the copies
// ahead, which stands in for the last copies as the stack's output. A count of
// zero is a chain whose end is the group's input, which the stack feeds to the
// fade itself. A change during a fade ends that one at once. A group that a
// routing change brings while audio flows takes a spare made ahead for its
// number (its fade and the room its lists need), so that its counts fade too.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CGraphHandOff.h"

namespace zun
{

class CAudioProcessTerminalBase;
class CModFilterIIRModule;
class CStackBatch;
class CStackFade;
class CStackSpare;
class CStackMemberSource;

class CAudioProcessStack : public CAudioProcessBase
{
public:
    static constexpr int32_t kMaxInstances = 256;
    static constexpr double kFadeSeconds = 0.010;

    struct CPortLink : CZunMemAllocator
    {
        uint32_t portId = 0;
        int32_t codes[16] = {};
        int32_t count = 0;
        bool seen = false;
    };

    struct CMember : CRetiredPiece
    {
        ~CMember() override { delete process; }

        // Per port link: the input format made on the process, in the first
        // instance, and in every instance for a pass-through port; else null.
        CArray<CAudioChannelFormat*> formats;
        CAudioProcessBase* process = nullptr; // null when the factory failed
    };

    struct CInstance : CRetiredPiece
    {
        CArray<CMember*> members; // owned, one per column
        ~CInstance() override
        {
            for (CMember* m : members)
                delete m;
        }
    };

    struct CGroup : CZunMemAllocator
    {
        ~CGroup();

        int32_t group = 0;
        CArray<CPortLink*> links; // owned
        int32_t columnOf[16] = {};
        int32_t references = 0;
        int32_t referencesOf[16] = {};
        int32_t channelOf[16] = {};
        int32_t columns = 0;
        CArray<CInstance*> instances; // owned, first to last
        // Owned, by place: a fresh copy for place k (null: none yet). Slots of
        // live places are empty. Unlinked, never run; each member's formats one
        // null per port link.
        CArray<CInstance*> fresh;
        CGraphHandOff<CStackBatch> batch; // fresh copies the main thread makes
        int64_t batchFor = -1;            // the places last asked for
        bool holding = false;             // a count waits for fresh copies
        // The crossfade of a count change (see above): the fade (owned, made
        // ahead; null for a group made on the audio thread), the copies that
        // leave, still linked behind the last instance, and each column's ends.
        CStackFade* fade = nullptr;
        CArray<CInstance*> leaving;
        bool fading = false;
        CAudioProcessBase* shortEnd[16] = {};
        CAudioProcessBase* longEnd[16] = {};
        // The fade's input format for the group's own channels, while one side
        // of the fade has no copies (null otherwise).
        CAudioChannelFormat* fadeInput = nullptr;
        CGraphHandOff<CStackSpare> spare;
        int64_t spareFor = -1;     // the place last asked for
        bool spareUnasked = false; // asked for while unattended
    };

    CAudioProcessStack() noexcept;
    ~CAudioProcessStack() override;

    [[nodiscard]] CError* init() override;
    void reset() noexcept override;
    void update() noexcept override;
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;
    void unlink() override;

    // Bands in series that are a steady filter alone (no crossfade, no other
    // stage) run their sections in one pass per sub-block, with the same bits as
    // one band after the other. On by default; tests and benchmarks switch it off
    // to compare. Any thread; read at each sub-block.
    static void setBandRuns(bool on) noexcept;
    static bool bandRuns() noexcept;
    // Fresh copies made ahead for every place (see above). On by default; off,
    // the stack keeps one spare per group as before (the tests of the spares
    // switch it off). Any thread; read at each update.
    static void setBuildAhead(bool on) noexcept;
    static bool buildsAhead() noexcept;
    // The run list laid flat (see flatSubBlocks). On by default; tests switch it
    // off to compare. Any thread; read at each sub-block.
    static void setFlatSteps(bool on) noexcept;
    static bool flatSteps() noexcept;
    // Prepared band steps in the flat list (see preparedSteps). On by default;
    // tests switch it off to compare. Any thread; read at each sub-block.
    static void setPreparedSteps(bool on) noexcept;
    static bool preparesSteps() noexcept;

    // \name State
    const CArray<CGroup*>& groups() const noexcept { return m_groups; }
    const CArray<CAudioProcessBase*>& runList() const noexcept { return m_runList; }
    // Filter modules that ran in another band's pass in the last sub-block.
    int32_t bandsInRuns() const noexcept { return m_bandsInRuns; }
    // Sub-blocks whose runs were worked out from the bands rather than taken
    // from the last ones found (nothing in the bands having moved since).
    int64_t bandRunSearches() const noexcept { return m_runSearches; }
    // Sub-blocks run from the flat list: each band's own gathering followed by
    // its inner processes, one list for the whole stack, made again only when
    // the copies or a band's inner graph changed; the stack's admission of the
    // pass's input serves every settled process in it (nothing to take in, work
    // out or update), and the others gather in full there.
    int64_t flatSubBlocks() const noexcept { return m_flatBlocks; }
    // How often the flat list was made, and the processes it ran past their
    // admission (settled).
    int64_t flatListsMade() const noexcept { return m_flatLists; }
    int64_t settledSteps() const noexcept { return m_settledSteps; }
    // Bands run as a prepared step: a band whose graph is one terminal, with
    // both settled, hands its input straight to the places noted when the list
    // was made, and the terminal hands its output straight on, with nothing
    // looked up on the way. Anything that waits (an update, a link or format
    // change, a crossfade) runs the band as before and has its step made again.
    int64_t preparedSteps() const noexcept { return m_preparedSteps; }
    // Of those, the steps of bands whose sections all ran in an earlier band's
    // pass: each input block goes on to its noted place, past the terminal's
    // tap and modules.
    int64_t passedSteps() const noexcept { return m_passedSteps; }
    // Of those, the steps left out whole: an earlier band's step handed its
    // blocks straight to where this band would have handed them on.
    int64_t skippedSteps() const noexcept { return m_skippedSteps; }
    // The instance count wanted for a group (rounded, clamped to 0..kMaxInstances).
    int32_t wantedInstances(int32_t group) const noexcept;
    // The channels handed on untouched while other groups have copies.
    uint32_t passedChannelCount() const noexcept;
    // How the instances added so far were made: taken from a spare, or built here.
    int handedOverCount() const noexcept { return m_handedOver; }
    int inlineBuildCount() const noexcept { return m_builtInline; }
    // Copies taken from the fresh ones made ahead, and how often a count held
    // its old value while it waited for them.
    int freshTakenCount() const noexcept { return m_freshTaken; }
    int holdCount() const noexcept { return m_holds; }
    // The largest count the stack parameter allows (rounded, clamped); 0 when
    // it tells no range.
    int32_t largestCount() const noexcept { return m_largestCount; }

private:
    struct CFeed
    {
        CAudioChannelFormat* format = nullptr;
        uint32_t portId = 0;
        int position = 0;
        int32_t code = 0;
    };

    void syncGroups();
    void syncPortLinks(CGroup& g);
    void syncPortChannels(CGroup& g, CAudioProcessPort* port);
    void addChannel(CGroup& g, int32_t code);
    void removeChannel(CGroup& g, int32_t code);
    void syncInstances(CGroup& g);
    // The made-ahead way of syncInstances.
    void syncFreshInstances(CGroup& g);
    // Off the audio thread: fresh copies for every empty place from the live
    // count up to the largest, and room for every list the count touches.
    void buildAhead(CGroup& g);
    // A new instance for place k, linked behind the one before (instance 0
    // takes its formats from the caller): the fresh copy if there is one, else
    // built here.
    void addInstance(CGroup& g, int32_t k, CInstance* made);
    // Built here, or from the spare's processes when one is given.
    CInstance* makeInstance(CGroup& g, int32_t k, CStackSpare* spare = nullptr);
    // Instance 0's input formats, once the chain behind it stands.
    void takeFirstFormats(CGroup& g);
    // Instances n and up leave the chain and go.
    void dropInstancesFrom(CGroup& g, int32_t n);
    // Takes a batch the main thread finished into the empty places it covers.
    void collectBatch(CGroup& g) noexcept;
    // Asks the main thread for the empty places above the live count.
    void wantBatch(CGroup& g) noexcept;
    // Off the audio thread: a spare group, with its fade, for every group
    // number of a routing that has none live.
    void makeSpareGroups();
    // Every fresh copy goes (the columns or links changed).
    void dropFresh(CGroup& g) noexcept;
    bool missingFresh(const CGroup& g, int32_t from, int32_t to) const noexcept;
    // Whether a count change now fades rather than steps.
    bool fadesNow(const CGroup& g, int32_t from, int32_t to) const noexcept;
    // Links the two chain ends of every column into the group's fade, which
    // becomes the stack's output; the long chain ends at longLast.
    void startFade(CGroup& g, int32_t shortLast, CInstance* longLast, bool longComesIn);
    // The fade is over (or cut short): the copies that left go, the last
    // instance is the output again.
    void endFade(CGroup& g);
    void createMemberProcess(CGroup& g, int32_t instance, CMember& member);
    void buildInputFeeds();
    void takeFormat(CMember& member, int link, uint32_t portId);
    void forwardLast(CGroup& g, bool add);
    void discard(CInstance& instance, int column);
    void syncPassThrough();
    // Audio thread: copies taken out go to the main thread while it attends.
    void dispose(CRetiredPiece* piece) noexcept;
    bool isAttended() const noexcept;
    // The spare of the group's next place, or null (then built here).
    CStackSpare* takeSpare(CGroup& g, int32_t instance) noexcept;
    // The group's next place changed: its old spare goes, the new one is asked for.
    void wantSpare(CGroup& g) noexcept;
    // Links the filter modules of each run of plain bands for the coming sub-block.
    void linkBandRuns() noexcept;
    // Works the runs out from the bands, noting them for the next sub-blocks
    // where nothing that decided them can have moved since.
    void findBandRuns() noexcept;
    // Whether the noted runs still hold: every band and filter as they were.
    bool bandRunsHold() const noexcept;
    void dropBandRunCache() noexcept;
    // Clears every link the last linkBandRuns made, whether or not its bands are
    // still plain: a band that an update reached during the sub-block keeps no
    // link into the next one.
    void unlinkBandRuns() noexcept;

    // The sub-block past the gathering: the feeds, the copies, the release.
    void runCopies() noexcept;
    // The sub-block from the flat list, where it still stands (the copies and
    // each band's inner graph as listed, one rate); false, with nothing run,
    // otherwise.
    bool runFlat() noexcept;
    // Lays the run list flat inside the room the update made; leaves it empty
    // where it does not fit.
    void buildFlat() noexcept;

    bool isChannelStack() const noexcept;
    bool isPassThrough(uint32_t portId) const noexcept;
    // Whether copy `instance` takes the stack's input on that port.
    bool feeds(int instance, uint32_t portId) const noexcept
    {
        return instance == 0 || isPassThrough(portId);
    }

    const CAudioParamStorage* m_stackValue = nullptr;
    uint32_t m_stackMask = 0;
    int32_t m_largestCount = 0;
    uint8_t m_holdTick = 0;        // raised each sub-block while a count holds
    uint8_t m_fadeTick = 0;        // raised when a fade may be over
    int32_t m_fading = 0;          // groups in a fade
    bool m_formatSubBlock = false; // the input format changed in this sub-block
    CArray<CGroup*> m_groups;      // owned
    // The groups a routing has (0 to 7): spares by number, owned, null where
    // that group is live or its spare was taken.
    static constexpr int32_t kSpareGroups = 8;
    CGroup* m_spareGroups[kSpareGroups] = {};
    CArray<CAudioProcessBase*> m_runList;
    CArray<CFeed> m_feeds;
    CArray<int32_t> m_passThrough;
    // Hands on the channels of groups without copies; a forward only while
    // another group's copies are forwards too (else the stack routes its input).
    CAudioProcessBase* m_passLeaf = nullptr;
    bool m_passForwarded = false;
    int32_t m_bandsInRuns = 0;
    CModFilterIIRModule* m_runHeads = nullptr; // the runs linked for this sub-block
    // The runs found last, while no band was between states (ramp, crossfade,
    // update due): every member with its change count (and its filter's where
    // it was plain), and the joins made. Sized in update, never grown here.
    struct CRunMark
    {
        const CAudioProcessBase* band;
        uint64_t bandSerial;
        const CAudioProcessBase* filter; // null: the band was not plain
        uint64_t filterSerial;
    };
    struct CRunJoin
    {
        CModFilterIIRModule* head;
        CModFilterIIRModule* next;
    };
    CArray<CRunMark> m_runMarks;
    CArray<CRunJoin> m_runJoins;
    bool m_runsNoted = false;
    int64_t m_runSearches = 0;
    // One process of the flat list and its change count when listed: a band's
    // own part (its gathering, which routes its input to its inner processes),
    // the sub-block of a process that runs settled (a terminal, a stage), or
    // any other process's whole process().
    enum : uint8_t
    {
        kFlatOwn,
        kFlatSettled,
        kFlatWhole
    };
    struct CFlatStep
    {
        CAudioProcessBase* process;
        uint64_t serial;
        int32_t inner;    // a band's: the steps of its inner processes that follow
        int32_t prepared; // a band's: its entry in m_prepared, or -1
        uint8_t kind;
    };
    CArray<CFlatStep> m_flat;
    // A band's prepared step: where its one route and its terminal's one link
    // put each block, and what that was worked out from.
    struct CPreparedBand
    {
        CAudioProcessBase* band;
        CAudioProcessTerminalBase* terminal;
        uint64_t terminalSerial;
        CAudioChannelFormat* tap; // the band's route into the terminal
        const CAudioProcessPort* port;
        uint32_t channels;
        int32_t records;
        CAudioChannelFormat* out;
        // A filter terminal whose modules may pass on in a run, each record's
        // block from channel from[i].
        bool passes;
        uint8_t from[CAudioProcessPort::kMaxChannels];
        CAudioChannelDesc* into[CAudioProcessPort::kMaxChannels];
        CAudioChannelDesc* onto[CAudioProcessPort::kMaxChannels];
        // The prepared band whose step comes next, may pass on, and hands
        // this band's record i's block on as its own record i; or -1.
        int32_t next;
    };
    CArray<CPreparedBand> m_prepared;
    int64_t m_preparedSteps = 0;
    int64_t m_passedSteps = 0;
    int64_t m_skippedSteps = 0;
    // Notes a band's prepared step where its shape allows; false otherwise.
    bool prepareBand(CAudioProcessBase* band, CAudioProcessBase* inner) noexcept;
    // The band's sub-block from its prepared step; false, with nothing run,
    // where the step no longer holds or something waits.
    // skipped: the flat steps of the bands after it that it handed on past.
    bool runPrepared(const CPreparedBand& b, uint32_t length, uint64_t now, int32_t& skipped) noexcept;
    // Whether the band's prepared step still holds now (the step's checks).
    bool preparedHolds(const CPreparedBand& b) noexcept;
    // The last of the bands after b whose modules only hand on what b hands
    // them in this sub-block (their sections ran in a run), each taken as its
    // step would take it: b hands its blocks to that band's places. b itself
    // where the next band runs its own step.
    const CPreparedBand& passThrough(const CPreparedBand& b, uint32_t length, int32_t& skipped) noexcept;
    // Notes the prepared band after a (next) when it may pass on and would
    // hand each of a's blocks on as the same record.
    void chainPrepared(CPreparedBand& a, int32_t next) noexcept;
    bool m_flatDue = true; // the run list or a band changed since the list was made
    int64_t m_flatBlocks = 0;
    int64_t m_flatLists = 0;
    int64_t m_settledSteps = 0;
    CStackMemberSource* m_source = nullptr; // shared with the spare requests
    bool m_sparesUnasked = false;
    int m_handedOver = 0;
    int m_builtInline = 0;
    int m_freshTaken = 0;
    int m_holds = 0;
};

} // namespace zun
