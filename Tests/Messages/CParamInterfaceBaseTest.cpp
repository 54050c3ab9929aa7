// The parameter interface base: parameter listeners, changes and resets, undo
// transactions and the host gestures around them, registry listening and the
// program and preset requests, each driven by message bytes through the base
// connector and checked against the replies in the clients' mailboxes.
#include "BaseFixture.h"

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"

#include <string>
#include <vector>

using namespace zuntest;

namespace
{

// Count times values per element gives the length, so two elements of three values come back as
// six doubles. A record with a null value pointer becomes an empty vector, and the copy lets
// callers compare it without caring how long the record's own storage lives.
std::vector<double> valuesOf(const CAudioParamChange& c)
{
    const int n = c.count * c.valuesPerElement;
    return c.values ? std::vector<double>(c.values, c.values + n) : std::vector<double>();
}

// Copies the live values while holding the parameter's lock, so the caller can compare them after
// the lock is gone. A missing or empty group comes back as an empty vector, not as an error.
std::vector<double> groupOf(CAudioParam* p, int group)
{
    CAudioParamLock lock(p);
    const int n = p->values.elementCount(group) * p->values.valuesPerElement();
    const double* v = p->values.groupValues(group);
    return v && n > 0 ? std::vector<double>(v, v + n) : std::vector<double>();
}

// "update-undo-history": position and names.
struct HistoryReply
{
    uint32_t position = 0;
    std::vector<std::string> names;
    // True only if every read succeeded, nothing was left over and the reply had the right name.
    // Tests check it because the other fields keep defaults or partial data when parsing fails.
    bool ok = false;
};

// Reads the body in wire order: position, name count, then the names. It makes no assertion
// itself, so a malformed reply shows up only through the ok field.
HistoryReply historyOf(const Reply& r)
{
    HistoryReply h;
    Fields f(r.body);
    h.position = f.u32();
    const uint32_t n = f.u32();
    // The count comes from the message, so the loop also stops at the first failed read. A wrong
    // count of several million then ends after the last real name.
    for (uint32_t i = 0; i < n && f.ok(); ++i)
        h.names.push_back(f.str());
    h.ok = f.ok() && f.atEnd() && r.name == "update-undo-history";
    return h;
}

// "update-registry": listener, kind, registry id, current index, names.
struct RegistryReply
{
    uint32_t listener = 0;
    uint32_t kind = 0;
    std::string id;
    // Signed because -1 means that no entry is current, as in the factory preset list.
    int32_t current = 0;
    std::vector<std::string> names;
    bool ok = false;
};

// Works like historyOf, but for the lists of a registry. The five fields must be read in exactly
// this order, since each read starts where the previous one stopped.
RegistryReply registryOf(const Reply& r)
{
    RegistryReply out;
    Fields f(r.body);
    out.listener = f.u32();
    out.kind = f.u32();
    out.id = f.str();
    out.current = f.i32();
    const uint32_t n = f.u32();
    for (uint32_t i = 0; i < n && f.ok(); ++i)
        out.names.push_back(f.str());
    out.ok = f.ok() && f.atEnd() && r.name == "update-registry";
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Listening

TEST_F(BaseTest, ListenSendsInformationThenEveryGroupInOrderToTheListenersClient)
{
    // The bands parameter starts with two groups. Writing to group 2 before anyone listens adds a
    // third, so the replies must cover a group that the definition did not have.
    CAudioParam* bands = param("bands");
    {
        CAudioParamChangeContext context;
        bands->applyChange(numbers(2, 0, {9, 8}), nullptr, context);
    }
    // The lambda limits the lock to this one read, so it is not held while the listen request
    // runs.
    const int groups = [&]
    {
        CAudioParamLock lock(bands);
        return bands->values.groupCount();
    }();
    ASSERT_EQ(groups, 3);
    // The upper 16 bits of a listener id name the client: 65537 is 1 * 65536 + 1, so the replies
    // belong in mailbox 1 and mailbox 0 must stay empty.
    ok(listenMsg("plugin.bands", 65537));
    EXPECT_TRUE(take(0).empty());
    const std::vector<Reply> replies = take(1);
    ASSERT_EQ(names(replies), std::vector<std::string>(
                                  {"update-param-info", "update-param", "update-param", "update-param"}));

    Fields info(replies[0].body);
    EXPECT_EQ(info.u32(), 65537u);
    // A presence flag: 1 means that a parameter description follows. The second flag further down
    // does the same for the record of default values.
    EXPECT_EQ(info.u32(), 1u);
    CAudioParamInfo loaded;
    info.take(loaded.load(info.stream()));
    EXPECT_EQ(str(loaded.name), str(def("bands").name));
    EXPECT_EQ(loaded.format(), def("bands").format());
    EXPECT_EQ(info.u32(), 1u);
    CAudioParamValueBuffer buffer;
    const CAudioParamChange defaults = info.change(buffer);
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info.atEnd());
    // The defaults are addressed to all groups, which tells them apart from the updates that
    // follow, each of which names a single group.
    EXPECT_EQ(defaults.group, CAudioParamChange::kAllGroups);
    EXPECT_EQ(defaults.start, 0);
    EXPECT_TRUE(defaults.endsList);
    EXPECT_EQ(defaults.format(), def("bands").format());
    {
        CAudioParamLock lock(bands);
        const int n = bands->values.defaultValueCount();
        EXPECT_EQ(valuesOf(defaults),
                  std::vector<double>(bands->values.defaultValues(), bands->values.defaultValues() + n));
    }
    // Reply 0 is the information, so group g is found in reply g + 1. Each update is compared with
    // the live values and must start at element 0 and end the list, meaning that it carries the
    // whole group.
    for (int g = 0; g < groups; ++g)
    {
        Fields f(replies[size_t(g) + 1].body);
        EXPECT_EQ(f.u32(), 65537u);
        CAudioParamValueBuffer b;
        const CAudioParamChange c = f.change(b);
        ASSERT_TRUE(f.ok()) << g;
        EXPECT_TRUE(f.atEnd());
        EXPECT_EQ(c.group, g);
        EXPECT_EQ(c.start, 0);
        EXPECT_TRUE(c.endsList);
        EXPECT_EQ(valuesOf(c), groupOf(bands, g)) << g;
    }
}

// Listening may come before the parameter is defined. The name is then registered at once, and the
// information reply has both presence flags at 0, with no description, no defaults and no group
// updates after it.
TEST_F(BaseTest, ListenToAnUnknownNameCreatesTheParameterAndSendsEmptyInformation)
{
    const int before = pc->paramCount();
    ok(listenMsg("plugin.nobody", 3));
    EXPECT_EQ(pc->paramCount(), before + 1);
    const std::vector<Reply> replies = take(0);
    ASSERT_EQ(names(replies), std::vector<std::string>({"update-param-info"}));
    Fields f(replies[0].body);
    EXPECT_EQ(f.u32(), 3u);
    EXPECT_EQ(f.u32(), 0u);
    EXPECT_EQ(f.u32(), 0u);
    EXPECT_TRUE(f.ok() && f.atEnd());
}

TEST_F(BaseTest, AGroupWithoutElementsIsReportedWithCountZero)
{
    CAudioParam* gain = param("gain");
    {
        CAudioParamLock lock(gain);
        // Raising the group count adds groups 1 and 2 without giving them elements. They must
        // still be reported, which makes four replies: the information and three groups.
        gain->values.setGroupCount(3);
    }
    ok(listenMsg("plugin.gain", 1));
    const std::vector<Reply> replies = take(0);
    ASSERT_EQ(replies.size(), 4u);
    for (int g = 1; g < 3; ++g)
    {
        Fields f(replies[size_t(g) + 1].body);
        EXPECT_EQ(f.u32(), 1u);
        CAudioParamValueBuffer b;
        const CAudioParamChange c = f.change(b);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(c.group, g);
        EXPECT_EQ(c.count, 0);
    }
}

// The id stays bound to the parameter that took it first. The change sent through id 1 therefore
// lands on gain, while bands keeps its default first value of 1.
TEST_F(BaseTest, ASecondListenUnderTheSameIdKeepsTheFirstAndSendsNothing)
{
    ok(listenMsg("plugin.gain", 1));
    take(0);
    ok(listenMsg("plugin.bands", 1));
    EXPECT_TRUE(take(0).empty());
    EXPECT_EQ(ib->paramListenerCount(), 1);
    // 0xFFFFFFFF in the undo field stands for a change outside any transaction; the tests open no
    // entry under that id.
    ok(changeMsg(1, 0xFFFFFFFFu, numbers(0, 0, {4})));
    EXPECT_EQ(get("gain"), 4);
    EXPECT_EQ(get("bands"), 1);
}

TEST_F(BaseTest, ChangesOfDefaultsAreReportedAsInformationAndOthersAsUpdates)
{
    ok(listenMsg("plugin.gain", 1));
    take(0);
    CAudioParamChangeContext context;
    // A change to all groups alters the defaults, so listeners get a fresh information record. The
    // next change names group 0 and is sent as a plain update.
    param("gain")->applyChange(numbers(CAudioParamChange::kAllGroups, 0, {3}), nullptr, context);
    param("gain")->applyChange(numbers(0, 0, {5}), nullptr, context);
    const std::vector<Reply> replies = take(0);
    ASSERT_EQ(names(replies), std::vector<std::string>({"update-param-info", "update-param"}));
    Fields f(replies[0].body);
    EXPECT_EQ(f.u32(), 1u);
    EXPECT_EQ(f.u32(), 1u);
    CAudioParamInfo loaded;
    f.take(loaded.load(f.stream()));
    EXPECT_EQ(f.u32(), 1u);
    CAudioParamValueBuffer b;
    EXPECT_EQ(f.change(b).group, CAudioParamChange::kAllGroups);
    EXPECT_TRUE(f.ok() && f.atEnd());
}

// The sender is not left out: client 0 makes the change through listener 1 and still gets its own
// update. Each client sees the id under which it listens, 1 or 65537, not the id used for the
// change.
TEST_F(BaseTest, AChangeReachesEveryListenerAlsoTheClientThatMadeIt)
{
    ok(listenMsg("plugin.gain", 1));
    ok(listenMsg("plugin.gain", 65537));
    take(0);
    take(1);
    ok(changeMsg(1, 0xFFFFFFFFu, numbers(0, 0, {-7})));
    EXPECT_EQ(get("gain"), -7);
    for (uint32_t client : {0u, 1u})
    {
        const std::vector<Reply> replies = take(client);
        ASSERT_EQ(names(replies), std::vector<std::string>({"update-param"})) << client;
        Fields f(replies[0].body);
        EXPECT_EQ(f.u32(), client == 0 ? 1u : 65537u);
        CAudioParamValueBuffer b;
        EXPECT_EQ(valuesOf(f.change(b)), std::vector<double>({-7}));
    }
}

TEST_F(BaseTest, UnlistenStopsTheUpdatesAndAnUnknownIdIsIgnored)
{
    ok(listenMsg("plugin.gain", 1));
    take(0);
    // Nothing listens under 99. The request must succeed without touching listener 1, which the
    // next line then removes.
    ok((Msg("unlisten-param").u32(99)));
    ok((Msg("unlisten-param").u32(1)));
    EXPECT_EQ(ib->paramListenerCount(), 0);
    CAudioParamChangeContext context;
    param("gain")->applyChange(numbers(0, 0, {5}), nullptr, context);
    EXPECT_TRUE(take(0).empty());
    // A change through the forgotten id has nothing to act on.
    ok(changeMsg(1, 0xFFFFFFFFu, numbers(0, 0, {6})));
    EXPECT_EQ(get("gain"), 5);
}

// A record whose format differs from the parameter's is dropped silently.
struct FormatCase
{
    const char* label;
    int perElement;
    uint32_t dataType;
    bool singleGroup;
    bool singleElement;
};

class FormatMismatchTest : public BaseTest, public testing::WithParamInterface<FormatCase>
{
};

// The bad change is sent inside an open transaction, so the empty history also shows that a
// dropped record leaves nothing to undo. The value 42 differs from gain's 0 and would show up if
// it were applied.
TEST_P(FormatMismatchTest, ChangesNothingAndSendsNothing)
{
    const FormatCase& fc = GetParam();
    ok(listenMsg("plugin.gain", 1));
    take(0);
    // Only the numeric type gets values here; the raw case is sent with an empty list.
    const std::vector<double> v(fc.dataType == CAudioParamFormat::kNumeric ? size_t(fc.perElement) : 0, 42.0);
    CAudioParamChange c = numbers(0, 0, v, fc.perElement);
    // The format fields are overwritten after the record is built, so the change still addresses
    // group 0, element 0, and differs only in its format.
    c.dataType = fc.dataType;
    c.singleGroup = fc.singleGroup;
    c.singleElement = fc.singleElement;
    ib->setDataProvider(nullptr);
    ok(createUndo(1, "Edit"));
    ok(changeMsg(1, 1, c));
    ok(submitUndo(1));
    EXPECT_EQ(get("gain"), 0);
    EXPECT_TRUE(take(0).empty());
    EXPECT_TRUE(history().empty());
}

// Each row departs in one field from a numeric record with one value per element and both flags
// off, so a failure points at that field. The label becomes part of the test name and must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatMismatchTest,
    testing::Values(FormatCase{"ElementSize", 2, CAudioParamFormat::kNumeric, false, false},
                    FormatCase{"DataType", 1, CAudioParamFormat::kRaw, false, false},
                    FormatCase{"SingleGroup", 1, CAudioParamFormat::kNumeric, true, false},
                    FormatCase{"SingleElement", 1, CAudioParamFormat::kNumeric, false, true}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.label; });

TEST_F(BaseTest, ResetRestoresDefaultsByGroupAndElement)
{
    struct Case
    {
        // Any negative group means all groups: the rows with -1 and -5 expect the same result, 1,
        // 2, 3 and 7.
        int32_t group;
        // An element of -1 resets the whole group. Row {0, 1} restores only the middle value and
        // gives 9, 2, 9.
        int32_t element;
        // When set, the element takes the group's first default instead of its own: element 2
        // becomes 1, not 3, so the group reads 9, 9, 1.
        bool first;
        std::vector<double> group0;
        std::vector<double> group1;
    };
    // Defaults: group 0 = 1, 2, 3; group 1 = 7.
    const Case cases[] = {
        {0, 1, false, {9, 2, 9}, {8}},  {0, 2, true, {9, 9, 1}, {8}},    {0, -1, false, {1, 2, 3}, {8}},
        {1, -1, false, {9, 9, 9}, {7}}, {-1, -1, false, {1, 2, 3}, {7}}, {-5, -1, false, {1, 2, 3}, {7}},
    };
    ok(listenMsg("plugin.bands", 1));
    for (const Case& c : cases)
    {
        // Both groups are refilled with values that are no defaults before each row, so that a row
        // cannot pass on what the previous reset left behind.
        CAudioParamChangeContext context;
        param("bands")->applyChange(numbers(0, 0, {9, 9, 9}), nullptr, context);
        param("bands")->applyChange(numbers(1, 0, {8}), nullptr, context);
        // The fields go in the order group, element, undo id, first-value flag. With 0xFFFFFFFF as
        // undo id the resets are not recorded, which the history check after the loop relies on.
        ok((Msg("reset-param").u32(1).i32(c.group).i32(c.element).u32(0xFFFFFFFFu).u32(c.first)));
        EXPECT_EQ(groupOf(param("bands"), 0), c.group0) << c.group << "/" << c.element;
        EXPECT_EQ(groupOf(param("bands"), 1), c.group1) << c.group << "/" << c.element;
    }
    EXPECT_TRUE(history().empty());
}

// ---------------------------------------------------------------------------
// Undo transactions and gestures

TEST_F(BaseTest, ATransactionRecordsOneEntryUnderItsCreationNameAndEveryClientHearsOfIt)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 1));
    take(0);
    ok(createUndo(5, "Gain change"));
    ok(changeMsg(1, 5, numbers(0, 0, {10})));
    ok(changeMsg(1, 5, numbers(0, 0, {20})));
    EXPECT_TRUE(history().empty());
    ok(submitUndo(5, ""));
    EXPECT_FALSE(ib->isUndoOpen(5));
    EXPECT_EQ(history(), std::vector<std::string>({"Gain change"}));
    // Client 1 listens to nothing, yet it gets the history too: history replies go to every
    // client, parameter updates only to listeners.
    for (uint32_t client : {0u, 1u})
    {
        const std::vector<Reply> replies = take(client);
        ASSERT_FALSE(replies.empty());
        // Client 0 also holds the two gain updates, so the history is looked up as the last reply.
        const HistoryReply h = historyOf(replies.back());
        EXPECT_TRUE(h.ok);
        EXPECT_EQ(h.position, 1u);
        // The list begins with a row for the state before any entry, so one entry gives two names.
        // The position counts the applied entries and is at the same time the index of the current
        // row.
        EXPECT_EQ(h.names, std::vector<std::string>({"Undo history start", "Gain change"}));
    }
    // One gesture for the element, begun at the first change and ended at submit.
    const CFakeProvider::Gesture g{param("gain"), 0, 0};
    EXPECT_EQ(provider.begins, std::vector<CFakeProvider::Gesture>({g}));
    EXPECT_EQ(provider.ends, std::vector<CFakeProvider::Gesture>({g}));

    // The entry undoes to before the first change and redoes to after the last.
    ok((Msg("set-undo-history-pos").i32(0)));
    EXPECT_EQ(get("gain"), 0);
    ok((Msg("set-undo-history-pos").i32(1)));
    EXPECT_EQ(get("gain"), 20);
    // Client 1 has no parameter listener, so its mailbox holds only the two histories, one for
    // each move.
    const std::vector<Reply> replies = take(1);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(historyOf(replies[0]).position, 0u);
    EXPECT_EQ(historyOf(replies[1]).position, 1u);
}

TEST_F(BaseTest, GesturesBeginOncePerElementAndEndInKeyOrder)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    CAudioParam* bands = param("bands");
    ok(listenMsg("plugin.bands", 1));
    ok(createUndo(1, "Bands"));
    // Three values from element 2 on touch elements 2, 3 and 4 of group 1, and each begins its own
    // gesture in that order. The next change hits element 3 again and must not begin a second one.
    ok(changeMsg(1, 1, numbers(1, 2, {4, 5, 6})));
    ok(changeMsg(1, 1, numbers(1, 3, {7})));
    ok(changeMsg(1, 1, numbers(0, 0, {1})));
    using G = CFakeProvider::Gesture;
    EXPECT_EQ(provider.begins, std::vector<G>({{bands, 1, 2}, {bands, 1, 3}, {bands, 1, 4}, {bands, 0, 0}}));
    EXPECT_TRUE(provider.ends.empty());
    ok(submitUndo(1, "Bands edited"));
    // Keys element << 8 | group, ascending: 0x000, 0x201, 0x301, 0x401.
    EXPECT_EQ(provider.ends, std::vector<G>({{bands, 0, 0}, {bands, 1, 2}, {bands, 1, 3}, {bands, 1, 4}}));
    // The name given at submission replaces the creation name "Bands".
    EXPECT_EQ(history(), std::vector<std::string>({"Bands edited"}));
}

// The value is applied all the same; only the recording and the gestures depend on an open entry.
// Submitting the unknown id afterwards is accepted and does nothing.
TEST_F(BaseTest, AChangeUnderAnIdThatIsNotOpenRecordsNothingAndBeginsNoGesture)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 1));
    ok(changeMsg(1, 77, numbers(0, 0, {3})));
    EXPECT_EQ(get("gain"), 3);
    EXPECT_TRUE(provider.begins.empty());
    ok(submitUndo(77));
    EXPECT_TRUE(history().empty());
}

TEST_F(BaseTest, RemovingAnEntryKeepsItsValuesLeavesTheHistoryAndEndsItsGestures)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 1));
    take(0);
    ok(createUndo(2, "Drag"));
    ok(changeMsg(1, 2, numbers(0, 0, {30})));
    ok((Msg("remove-undo-data").u32(2)));
    // A second removal finds nothing under id 2 and must be harmless: no error and no second end
    // of the gesture.
    ok((Msg("remove-undo-data").u32(2)));
    EXPECT_EQ(get("gain"), 30);
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(ib->openUndoCount(), 0);
    EXPECT_EQ(provider.begins, provider.ends);
    EXPECT_EQ(provider.ends.size(), 1u);
    // Only the value update arrives. Removing an entry does not alter the history, so no client is
    // told about one.
    EXPECT_EQ(names(take(0)), std::vector<std::string>({"update-param"}));
}

// A change to the view parameter is applied and reported but not recorded for undo. The entry is
// therefore empty at submission and is dropped without a history reply to either client.
TEST_F(BaseTest, SubmittingAnEntryThatRecordedNothingSendsNoHistory)
{
    ok(listenMsg("plugin.view", 1));
    take(0);
    ok(createUndo(1, "View"));
    ok(changeMsg(1, 1, numbers(0, 0, {3})));
    ok(submitUndo(1));
    EXPECT_EQ(get("view"), 3);
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(names(take(0)), std::vector<std::string>({"update-param"}));
    EXPECT_TRUE(take(1).empty());
}

TEST_F(BaseTest, ReusingAnOpenIdReplacesTheEntryAndEndsItsGestures)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 1));
    ok(createUndo(1, "First"));
    ok(changeMsg(1, 1, numbers(0, 0, {1})));
    ok(createUndo(1, "Second"));
    // The gesture of "First" ends as soon as its id is taken again, not at the later submission.
    // The next change then begins a new gesture for the same element, which makes two begins and
    // two ends in total.
    EXPECT_EQ(provider.ends.size(), 1u);
    ok(changeMsg(1, 1, numbers(0, 0, {2})));
    ok(submitUndo(1));
    EXPECT_EQ(history(), std::vector<std::string>({"Second"}));
    EXPECT_EQ(provider.begins.size(), 2u);
    EXPECT_EQ(provider.ends.size(), 2u);
    // The entry holds only what happened under it: undo goes back to 1.
    ok((Msg("set-undo-history-pos").i32(0)));
    EXPECT_EQ(get("gain"), 1);
}

// A host that saw a gesture begin must also see it end, even if the client never submits.
// Releasing the base therefore has to close the gestures of every entry that is still open.
TEST_F(BaseTest, ClosingTheBaseEndsTheGesturesOfEntriesNeverSubmitted)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 1));
    ok(createUndo(1, "Left open"));
    ok(changeMsg(1, 1, numbers(0, 0, {1})));
    ASSERT_EQ(provider.begins.size(), 1u);
    ib->release();
    // Cleared so that nothing after this point uses the released base through the fixture's
    // pointer.
    ib = nullptr;
    EXPECT_EQ(provider.ends, provider.begins);
    // The connector no longer has a base.
    Msg m("request-undo-history");
    m.u32(0);
    EXPECT_NE(errorText(run(m)), "");
}

// Both transactions are mergeable and carry parent 40, so the second joins the entry of the first.
// The name "Drag" stays, and since neither names nor position change, no history is sent. One step
// back undoes both, from 2 to 0.
TEST_F(BaseTest, MergeableTransactionsOfOneParentFoldIntoOneEntryWithoutANewHistory)
{
    ok(listenMsg("plugin.gain", 1));
    ok(createUndo(1, "Drag", true, 40));
    ok(changeMsg(1, 1, numbers(0, 0, {1})));
    ok(submitUndo(1));
    take(0);
    ok(createUndo(2, "Drag more", true, 40));
    ok(changeMsg(1, 2, numbers(0, 0, {2})));
    ok(submitUndo(2));
    EXPECT_EQ(history(), std::vector<std::string>({"Drag"}));
    EXPECT_EQ(names(take(0)), std::vector<std::string>({"update-param"}));
    ok((Msg("set-undo-history-pos").i32(0)));
    EXPECT_EQ(get("gain"), 0);
}

TEST_F(BaseTest, HistoryPositionsOutsideTheRangeOrAtTheCurrentOneSendNothing)
{
    ok(listenMsg("plugin.gain", 1));
    for (double v : {1.0, 2.0})
    {
        ok(createUndo(1, "Step"));
        ok(changeMsg(1, 1, numbers(0, 0, {v})));
        ok(submitUndo(1));
    }
    take(0);
    take(1);
    // With two entries the valid positions are 0 to 2 and the current one is 2. So 2 is no move,
    // while 3 and -1 lie just outside; all three are accepted without effect.
    for (int32_t p : {2, 3, -1})
        ok((Msg("set-undo-history-pos").i32(p)));
    EXPECT_TRUE(take(0).empty());
    EXPECT_EQ(get("gain"), 2);
    // The argument is the client that gets the answer, so the reply lands in mailbox 1 and mailbox
    // 0 stays empty.
    ok((Msg("request-undo-history").u32(1)));
    EXPECT_TRUE(take(0).empty());
    const std::vector<Reply> replies = take(1);
    ASSERT_EQ(replies.size(), 1u);
    const HistoryReply h = historyOf(replies[0]);
    EXPECT_TRUE(h.ok);
    EXPECT_EQ(h.position, 2u);
    EXPECT_EQ(h.names.size(), 3u);
}

// ---------------------------------------------------------------------------
// Registries, programs and presets

class RegistryRequestTest : public BaseTest
{
protected:
    // A factory bank of programs "qv:P<i>" with gain i.
    CAudioParamRegistry* masterWithBank(int count)
    {
        CAudioPresetBank bank;
        bank.name = "Factory";
        for (int i = 0; i < count; ++i)
        {
            CAudioPreset& p = bank.presets.add();
            // The part before the colon is the id of the registry that the preset belongs to. It
            // must match the master's id "qv", because presets with another prefix are refused on
            // activation.
            p.name = CString(("qv:P" + std::to_string(i)).c_str());
            CAudioParamChangeContext context;
            // The live parameter serves as the source: gain is set to i and then saved into the
            // preset's entry. After the loop gain still holds the last value, count - 1, when the
            // master is created.
            param("gain")->applyChange(numbers(0, 0, {double(i)}), nullptr, context);
            param("gain")->save(p.entries[CString("gain")], nullptr, -1);
        }
        const std::string path = m_folder.path() + "/factory.cbf";
        EXPECT_EQ(errorText(bank.saveToFile(CString(path.c_str()))), "");
        return master(path);
    }
    // Null until a test assigns the master to it. Tests that read the registry directly have to do
    // that first.
    CAudioParamRegistry* reg = nullptr;
};

TEST_F(RegistryRequestTest, ListeningToTheMasterSendsProgramsThenFactoryPresets)
{
    reg = masterWithBank(3);
    ok((Msg("listen-registry").str("param-registry").u32(65538)));
    EXPECT_TRUE(take(0).empty());
    const std::vector<Reply> replies = take(1);
    ASSERT_EQ(replies.size(), 2u);
    const RegistryReply programs = registryOf(replies[0]);
    // The factory list comes second, with kind 1 and no current entry. The session programs come
    // first, with kind 0 and program 0 selected.
    const RegistryReply factory = registryOf(replies[1]);
    EXPECT_TRUE(programs.ok && factory.ok);
    EXPECT_EQ(programs.listener, 65538u);
    EXPECT_EQ(programs.kind, 0u);
    EXPECT_EQ(programs.id, "qv");
    EXPECT_EQ(programs.current, 0);
    EXPECT_EQ(programs.names.size(), size_t(reg->sessionBank().presets.count()));
    EXPECT_EQ(factory.kind, 1u);
    EXPECT_EQ(factory.current, -1);
    EXPECT_EQ(factory.names, std::vector<std::string>({"qv:P0", "qv:P1", "qv:P2"}));
}

TEST_F(RegistryRequestTest, ListeningToAPlainRegistrySendsOnlyAnEmptyProgramList)
{
    master();
    registry("ui-registry", {{"hierarchy", "ui"}, {"id", "ui"}, {"param-collector", "pc"}});
    ok((Msg("listen-registry").str("ui-registry").u32(1)));
    const std::vector<Reply> replies = take(0);
    ASSERT_EQ(replies.size(), 1u);
    const RegistryReply r = registryOf(replies[0]);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.id, "ui");
    // A registry without programs still answers, with an empty list and -1 as current index, so a
    // client can tell "no programs" from "no answer yet".
    EXPECT_EQ(r.current, -1);
    EXPECT_TRUE(r.names.empty());
}

TEST_F(RegistryRequestTest, AnUnknownRegistryNameIsRefusedSendsNothingAndLaterRequestsFailWithoutEffect)
{
    reg = masterWithBank(3);
    // Refused, so that the client waits for no list.
    const std::string refused = errorText(run(Msg("listen-registry").str("no-such-registry").u32(1)));
    EXPECT_NE(refused.find("No param registry named 'no-such-registry'."), std::string::npos) << refused;
    EXPECT_TRUE(take(0).empty());
    // The refused request still leaves its id behind, bound to no registry. That is why a later
    // request through id 1 reports a NULL object, while id 9, which was never used, is reported as
    // not found.
    EXPECT_EQ(ib->registryListenerCount(), 1);
    Msg m("set-current-program");
    m.u32(1).i32(2);
    const std::string e = errorText(run(m));
    EXPECT_NE(e.find("Param registry object '1' is NULL."), std::string::npos) << e;
    Msg n("set-current-program");
    n.u32(9).i32(2);
    const std::string e2 = errorText(run(n));
    EXPECT_NE(e2.find("No param registry object '9' found."), std::string::npos) << e2;
    EXPECT_EQ(reg->getCurrentProgram(), 0);
}

TEST_F(RegistryRequestTest, AProgramSwitchAnswersEveryListenerWithTheNewProgramList)
{
    reg = masterWithBank(3);
    ok((Msg("listen-registry").str("param-registry").u32(1)));
    ok((Msg("listen-registry").str("param-registry").u32(65537)));
    take(0);
    take(1);
    ok((Msg("set-current-program").u32(1).i32(2)));
    EXPECT_EQ(reg->getCurrentProgram(), 2);
    EXPECT_EQ(get("gain"), 2);
    for (uint32_t client : {0u, 1u})
    {
        bool seen = false;
        // The switch may put other replies into the mailbox as well, so the loop looks only at
        // registry updates and requires at least one.
        for (const Reply& r : take(client))
            if (r.name == "update-registry")
            {
                const RegistryReply rr = registryOf(r);
                EXPECT_TRUE(rr.ok);
                EXPECT_EQ(rr.kind, 0u);
                EXPECT_EQ(rr.current, 2);
                seen = true;
            }
        EXPECT_TRUE(seen) << client;
    }
    ok((Msg("unlisten-registry").u32(65537)));
    // The client sends the bare name and the registry adds its prefix, giving "qv:Mine". Client 1
    // has just stopped listening and must not receive the new list.
    ok((Msg("rename-preset").u32(1).i32(2).str("Mine")));
    EXPECT_EQ(str(reg->getProgramName(2)), "qv:Mine");
    EXPECT_FALSE(take(0).empty());
    for (const Reply& r : take(1))
        EXPECT_NE(r.name, "update-registry");
}

TEST_F(RegistryRequestTest, PresetAndBankRequestsCarryTheRegistrysWholeRecords)
{
    reg = masterWithBank(3);
    ok((Msg("listen-registry").str("param-registry").u32(1)));
    take(0);
    // Fields: listener 1, request number 42, factory flag 1, preset index 1, and -1. The reply
    // repeats the first three, so a client can match it to its request.
    ok((Msg("request-preset").u32(1).u32(42).u32(1).i32(1).i32(-1)));
    ok((Msg("request-bank").u32(1).u32(43).u32(0)));
    const std::vector<Reply> replies = take(0);
    ASSERT_EQ(names(replies), std::vector<std::string>({"registry-data", "registry-data"}));
    {
        Fields f(replies[0].body);
        EXPECT_EQ(f.u32(), 1u);
        EXPECT_EQ(f.u32(), 42u);
        EXPECT_EQ(f.u32(), 1u);
        CAudioPreset preset;
        f.take(preset.load(f.stream()));
        EXPECT_TRUE(f.ok() && f.atEnd());
        EXPECT_EQ(str(preset.name), "qv:P1");
        CWriteSeqBuffer direct;
        EXPECT_EQ(errorText(reg->acquirePreset(true, 1, -1, direct)), "");
        const Bytes expected = bytesOf(direct);
        // The record starts after three 4-byte fields, hence the offset of 12. From there on it
        // must equal, byte for byte, what the registry writes when asked directly.
        EXPECT_EQ(Bytes(replies[0].body.begin() + 12, replies[0].body.end()), expected);
    }
    {
        Fields f(replies[1].body);
        EXPECT_EQ(f.u32(), 1u);
        EXPECT_EQ(f.u32(), 43u);
        EXPECT_EQ(f.u32(), 0u);
        CAudioPresetBank bank;
        f.take(bank.load(f.stream()));
        EXPECT_TRUE(f.ok() && f.atEnd());
        EXPECT_EQ(bank.presets.count(), reg->sessionBank().presets.count());
    }
}

// A failure inside the registry is not an error of the message. The client still gets its reply
// with the three repeated fields and nothing after them, so it neither waits forever nor reads
// half a record.
TEST_F(RegistryRequestTest, AFailedRecordIsAnsweredWithoutAnyPartOfIt)
{
    reg = masterWithBank(3);
    registry("ui-registry", {{"hierarchy", "ui"}, {"id", "ui"}, {"param-collector", "pc"}});
    ok((Msg("listen-registry").str("param-registry").u32(1)));
    ok((Msg("listen-registry").str("ui-registry").u32(2)));
    take(0);
    // The bank holds presets 0 to 2, so index 3 is the first one past the end.
    ok((Msg("request-preset").u32(1).u32(42).u32(1).i32(3).i32(-1)));
    ok((Msg("request-bank").u32(2).u32(43).u32(0)));
    const std::vector<Reply> replies = take(0);
    ASSERT_EQ(replies.size(), 2u);
    const uint32_t expected[2][3] = {{1, 42, 1}, {2, 43, 0}};
    for (int i = 0; i < 2; ++i)
    {
        Fields f(replies[size_t(i)].body);
        EXPECT_EQ(replies[size_t(i)].name, "registry-data");
        for (uint32_t v : expected[i])
            EXPECT_EQ(f.u32(), v);
        EXPECT_TRUE(f.ok() && f.atEnd()) << i;
    }
}

TEST_F(RegistryRequestTest, PresetActivationChecksTheRegistryAndRecordsOneEntry)
{
    reg = masterWithBank(3);
    ok((Msg("listen-registry").str("param-registry").u32(1)));
    CAudioParamChangeContext context;
    param("gain")->applyChange(numbers(0, 0, {42}), nullptr, context);
    CAudioPreset good;
    good.name = "qv:Loud";
    param("gain")->save(good.entries[CString("gain")], nullptr, -1);
    CAudioPreset foreign;
    foreign.name = "xx:Loud";
    param("gain")->save(foreign.entries[CString("gain")], nullptr, -1);
    // Gain is moved to 1 after both presets were saved with 42, so the refused preset can be seen
    // to change nothing and the accepted one to take effect.
    param("gain")->applyChange(numbers(0, 0, {1}), nullptr, context);
    const auto presetBytes = [](const CAudioPreset& p)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(p.save(out)), "");
        return bytesOf(out);
    };
    Msg bad("activate-preset");
    bad.u32(1).i32(-1).raw(presetBytes(foreign));
    // The prefix "xx" does not match the registry's "qv". The refusal must come before any value
    // is applied or any undo entry is made.
    EXPECT_NE(errorText(run(bad)).find("Incompatible preset"), std::string::npos);
    EXPECT_EQ(get("gain"), 1);
    EXPECT_TRUE(history().empty());
    ok((Msg("activate-preset").u32(1).i32(-1).raw(presetBytes(good))));
    EXPECT_EQ(get("gain"), 42);
    EXPECT_EQ(history().size(), 1u);
    ok((Msg("activate-factory-preset").u32(1).i32(2)));
    EXPECT_EQ(get("gain"), 2);
    EXPECT_EQ(history().back(), "ROM preset activate");
    ok((Msg("activate-default-preset").u32(1)));
    EXPECT_EQ(get("gain"), 0);
}

// The shadow stores 11, then the live value moves to 22. The first exchange swaps the two, so live
// is 11 and the shadow holds 22; the second swaps them back, which a plain restore would not do.
TEST_F(RegistryRequestTest, ShadowPresetsExchangeTheComparedStates)
{
    reg = masterWithBank(2);
    ok((Msg("listen-registry").str("param-registry").u32(1)));
    CAudioParamChangeContext context;
    param("gain")->applyChange(numbers(0, 0, {11}), nullptr, context);
    ok((Msg("update-shadow-preset").u32(1)));
    param("gain")->applyChange(numbers(0, 0, {22}), nullptr, context);
    ok((Msg("exchange-shadow-preset").u32(1)));
    EXPECT_EQ(get("gain"), 11);
    ok((Msg("exchange-shadow-preset").u32(1)));
    EXPECT_EQ(get("gain"), 22);
}

// ---------------------------------------------------------------------------
// Unreadable messages

// Every message of the base cut short at every length: an error, or (where the
// registry reads a preset it may ignore) nothing, and never any effect.
struct CutCase
{
    const char* label;
    // A function pointer rather than ready bytes, so each message is built while its test runs.
    // Building a preset record uses expectations, which belong inside a running test and not in
    // static initialisation.
    Bytes (*build)();
    bool silentInRecord; // a cut inside the trailing record may be ignored without an error
    // For set-default-preset this is 4 + 18 + 4 = 26: four bytes ahead of the name, its 18
    // characters and the listener id. Cuts at 0 to 25 must give an error; from 26 on they may pass
    // silently but still without effect.
    size_t fixed;        // bytes up to the end of the fixed fields (0: the whole message)
};

// The name carries the master's prefix, so a cut message cannot fail merely because the preset
// belongs to another registry.
Bytes presetRecord()
{
    CAudioPreset p;
    p.name = "qv:Cut";
    p.entries[CString("gain")] = CByteBuffer(3);
    CWriteSeqBuffer out;
    EXPECT_EQ(errorText(p.save(out)), "");
    return bytesOf(out);
}

// The ids match what the test sets up: parameter listener 7, undo entry 3 and registry listener 5.
// Requests that create something use free ids instead, so an effect would show in the counts. A
// new message belongs here with ids chosen the same way.
const CutCase kCutCases[] = {
    {"Listen", [] { return Msg("listen-param").str("plugin.gain").u32(1).bytes(); }, false, 0},
    {"Unlisten", [] { return Msg("unlisten-param").u32(7).bytes(); }, false, 0},
    {"Change",
     []
     {
         // The record only points at this local, so the bytes have to be built before the lambda
         // returns.
         const double v = 5;
         CAudioParamChange c;
         c.count = 1;
         c.valuesPerElement = 1;
         c.values = &v;
         return Msg("change-param").u32(7).u32(3).change(c).bytes();
     },
     false, 0},
    {"Reset", [] { return Msg("reset-param").u32(7).i32(0).i32(-1).u32(3).u32(0).bytes(); }, false, 0},
    {"CreateUndo", [] { return Msg("create-undo-data").u32(4).str("Edit").u32(1).i32(-1).bytes(); }, false,
     0},
    {"RemoveUndo", [] { return Msg("remove-undo-data").u32(3).bytes(); }, false, 0},
    {"SubmitUndo", [] { return Msg("submit-undo-data").u32(3).str("Name").bytes(); }, false, 0},
    {"RequestHistory", [] { return Msg("request-undo-history").u32(0).bytes(); }, false, 0},
    {"SetHistoryPos", [] { return Msg("set-undo-history-pos").i32(0).bytes(); }, false, 0},
    {"ListenRegistry", [] { return Msg("listen-registry").str("param-registry").u32(2).bytes(); }, false, 0},
    {"UnlistenRegistry", [] { return Msg("unlisten-registry").u32(5).bytes(); }, false, 0},
    {"SetProgram", [] { return Msg("set-current-program").u32(5).i32(1).bytes(); }, false, 0},
    {"Rename", [] { return Msg("rename-preset").u32(5).i32(0).str("New").bytes(); }, false, 0},
    {"ActivateFactory", [] { return Msg("activate-factory-preset").u32(5).i32(1).bytes(); }, false, 0},
    {"ActivatePreset", [] { return Msg("activate-preset").u32(5).i32(-1).raw(presetRecord()).bytes(); },
     false, 0},
    {"RequestPreset", [] { return Msg("request-preset").u32(5).u32(9).u32(1).i32(0).i32(-1).bytes(); }, false,
     0},
    {"RequestBank", [] { return Msg("request-bank").u32(5).u32(9).u32(1).bytes(); }, false, 0},
    {"SetDefault", [] { return Msg("set-default-preset").u32(5).raw(presetRecord()).bytes(); }, true,
     4 + 18 + 4},
    {"Shadow", [] { return Msg("exchange-shadow-preset").u32(5).bytes(); }, false, 0},
};

class CutMessageTest : public RegistryRequestTest, public testing::WithParamInterface<CutCase>
{
protected:
    // A snapshot of what the messages could alter: values, history, listener and entry counts, the
    // current program and a program name. A message with another kind of effect needs a field
    // here, or its test would not notice.
    struct State
    {
        std::vector<double> gain, bands;
        std::vector<std::string> history;
        int params = 0, registries = 0, open = 0, current = 0;
        std::string program0;
        bool operator==(const State&) const = default;
    };
    // The values are given by position. Four of them are neighbouring ints, so their order must
    // follow the declaration; a swap would still compile.
    State state()
    {
        return State{groupOf(param("gain"), 0), groupOf(param("bands"), 0),  history(),
                     ib->paramListenerCount(),  ib->registryListenerCount(), ib->openUndoCount(),
                     reg->getCurrentProgram(),  str(reg->getProgramName(0))};
    }
};

TEST_P(CutMessageTest, ACutMessageFailsAndChangesNothing)
{
    const CutCase& cc = GetParam();
    reg = masterWithBank(3);
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 7));
    ok((Msg("listen-registry").str("param-registry").u32(5)));
    ok(createUndo(3, "Open"));
    take(0);
    const State before = state();
    const Bytes whole = cc.build();
    // The length runs from 0 to one byte short of the whole, so the complete message is never
    // processed. That is why one setup and one snapshot serve all cuts.
    for (size_t n = 0; n < whole.size(); ++n)
    {
        // Only the length passed in is shortened; the bytes behind it stay in the buffer. A read
        // past the cut has to be stopped by the reader's own limit.
        CMessageReader reader(whole.data(), int32_t(n));
        const std::string e = errorText(conn->processClientData(reader));
        if (!cc.silentInRecord || n < cc.fixed)
        {
            EXPECT_NE(e, "") << cc.label << " cut at " << n;
        }
        // Compared after each cut, not once at the end, so a failure names the exact length that
        // had an effect.
        EXPECT_TRUE(state() == before) << cc.label << " cut at " << n;
        EXPECT_TRUE(take(0).empty()) << cc.label << " cut at " << n;
        EXPECT_TRUE(provider.begins.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, CutMessageTest, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& info) { return info.param.label; });

TEST_F(RegistryRequestTest, TypingThePresetNameRenamesTheProgramAndEveryRegistryListenerHearsOfIt)
{
    reg = masterWithBank(3);
    ok(Msg("listen-registry").str("param-registry").u32(1));
    ok(Msg("listen-registry").str("param-registry").u32(65537));
    // The preset name is also an ordinary parameter. Listener 2 belongs to it, while listener 1
    // belongs to the registry; the two kinds of ids are used by different requests.
    ok(listenMsg("ui.preset-name", 2));
    // Program 1 is selected first, so the typed name must reach the current program and not simply
    // the first one.
    ok(Msg("set-current-program").u32(1).i32(1));
    take(0);
    take(1);
    ok(createUndo(4, "Name"));
    ok(changeMsg(2, 4, typed("Typed")));
    ok(submitUndo(4));
    EXPECT_EQ(str(reg->getCurrentProgramName()), "qv:Typed");
    for (uint32_t client : {0u, 1u})
    {
        std::vector<std::string> programs;
        // If several lists arrive, the last one wins, so the check sees the final names.
        for (const Reply& r : take(client))
            if (r.name == "update-registry")
                programs = registryOf(r).names;
        ASSERT_EQ(programs.size(), 3u) << client;
        EXPECT_EQ(programs[1], "qv:Typed");
    }
    // Only the typed name was recorded: neither the earlier program switch nor the rename itself
    // adds an entry of its own.
    EXPECT_EQ(history(), std::vector<std::string>({"Name"}));
}
