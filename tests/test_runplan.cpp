// The plan of a run over names alone, as a page plans its files: the same
// refusals as the plan over the same files in one folder, and nothing looked
// up on the file system.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/lamprel/runplan.h"
#include "testutil.h"

namespace {

using Refusals = std::vector<std::optional<std::string>>;

Refusals RefusalsOf(const lamprel::TRunPlan& plan) {
    Refusals refusals;
    for (const lamprel::TPlannedEntry& entry : plan.entries)
        refusals.push_back(entry.refusal);
    return refusals;
}

TEST(PlanNames, RefusesWhatPlanRunRefusesOfTheSameFilesInOneFolder) {
    const std::vector<std::vector<std::string>> batches = {
        {"x.vox", "x.wav", "x.vox", "y.vox"}, // an output that is an input, a name twice
        {"a.wav", "a.vox"},                   // an output that is an earlier one's
        {"b.vox", "b.vox.wav", "b.VOX"},      // an input that is its own output; case
    };
    for (const auto& batch : batches) {
        testutil::ScratchDir dir;
        std::vector<std::string> paths;
        for (const std::string& name : batch) {
            paths.push_back(dir / name);
            testutil::WriteAll(paths.back(), testutil::Pattern(10, 1));
        }
        lamprel::TRunRequest request;
        request.files = paths;
        const lamprel::TRunPlan files = lamprel::PlanRun(request, ".wav");
        const lamprel::TRunPlan names = lamprel::PlanNames(paths, ".wav");
        EXPECT_EQ(RefusalsOf(names), RefusalsOf(files)) << batch.front();
        ASSERT_EQ(names.entries.size(), files.entries.size());
        for (std::size_t i = 0; i < names.entries.size(); ++i)
            EXPECT_EQ(names.entries[i].output, files.entries[i].output) << paths[i];
    }
}

TEST(PlanNames, TakesNamesForNoFiles) {
    testutil::ScratchDir dir;
    // A name that is a folder's, or a file's whose output name exists, is
    // only a name.
    testutil::WriteAll(dir / "c.wav", testutil::Pattern(10, 1));
    const lamprel::TRunPlan plan =
        lamprel::PlanNames({dir.path().string(), dir / "c.vox", dir / "c.wav"}, ".wav");
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.entries[0].refusal, std::nullopt);
    EXPECT_EQ(plan.entries[1].refusal, std::nullopt);
    EXPECT_EQ(plan.entries[2].refusal,
              "not converted: it is the output of " + (dir / "c.vox") + " in this run");
}

} // namespace
