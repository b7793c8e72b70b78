#include "cli/batch_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace trawlix {
namespace {

// The shard of a host must be the same on every machine and build: these values are the
// first 8 bytes of each host's SHA-256 as a big-endian number, modulo the count.
TEST(BatchPlan, AHostFallsToTheSameShardEverywhere) {
  const struct {
    std::string host;
    uint64_t count;
    uint64_t shard;
  } cases[] = {
      {"example.com", 4, 1}, {"EXAMPLE.com", 4, 1},
      {"example.com", 7, 5}, {"example.com", 1000, 309},
      {"127.0.0.3", 4, 3},   {"images.example.org", 7, 6},
      {"example.com", 1, 0}, {"", 4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShardOfHost(c.host, c.count), c.shard) << c.host << " of " << c.count;
  }
  EXPECT_EQ(StartHost("https://User@Images.Example.ORG:8443/a?b"), "images.example.org");
  EXPECT_EQ(StartHost("  http://example.com/  "), "example.com");
  EXPECT_EQ(StartHost("not a url"), "");
}

TEST(BatchPlan, TheShardComesFromTheCommandLineOrTheEngine) {
  using Chosen = Expected<std::optional<ShardChoice>, std::string>;
  const auto choose = [](std::optional<ShardChoice> shard, std::optional<uint64_t> shards,
                         std::map<std::string, std::string> variables) -> Chosen {
    return ChooseShard(shard, shards, [&](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    });
  };
  const auto index = [](const Chosen& chosen) {
    return chosen && chosen.value() ? static_cast<int>(chosen.value()->index) : -1;
  };
  // --shard wins over the environment; unsharded without either.
  EXPECT_EQ(index(choose(ShardChoice{2, 4}, 4, {{"JOB_COMPLETION_INDEX", "1"}})), 2);
  EXPECT_EQ(index(choose(std::nullopt, std::nullopt, {{"JOB_COMPLETION_INDEX", "1"}})), -1);
  EXPECT_TRUE(choose(std::nullopt, std::nullopt, {}));
  // --shards: a Kubernetes index first, then a Slurm array task.
  EXPECT_EQ(index(choose(std::nullopt, 4, {{"JOB_COMPLETION_INDEX", "3"}})), 3);
  EXPECT_EQ(index(choose(std::nullopt, 4, {{"SLURM_ARRAY_TASK_ID", "1"}})), 1);
  EXPECT_EQ(
      index(choose(std::nullopt, 4, {{"JOB_COMPLETION_INDEX", "0"}, {"SLURM_ARRAY_TASK_ID", "2"}})),
      0);
  // No index, or one that is no shard of the count: a clear refusal.
  const Chosen none = choose(std::nullopt, 4, {});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("JOB_COMPLETION_INDEX"), std::string::npos);
  const Chosen outside = choose(std::nullopt, 4, {{"SLURM_ARRAY_TASK_ID", "4"}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "SLURM_ARRAY_TASK_ID=4 is no shard of 4");

  for (const char* bad : {"4/4", "1", "/4", "1/", "a/4", "1/0", "-1/4", "1/4x"}) {
    EXPECT_FALSE(ParseShard(bad)) << bad;
  }
  ASSERT_TRUE(ParseShard("0/1"));
  EXPECT_EQ(ParseShard("3/4")->index, 3u);
}

// Jobs start in the list's order, but never two of one host at once: a lane that frees takes
// the next job of a host with nothing running.
TEST(BatchPlan, JobsOfOneHostNeverRunSideBySide) {
  TBatchQueue queue({"http://a/1", "http://a/2", "http://b/1", "http://A/3", "http://c/1"});
  EXPECT_EQ(queue.Next(), 0u);  // a
  EXPECT_EQ(queue.Next(), 2u);  // b: a's next waits
  EXPECT_EQ(queue.Next(), 4u);  // c
  EXPECT_EQ(queue.Next(), std::nullopt);
  queue.Ended(2);
  EXPECT_EQ(queue.Next(), std::nullopt);  // b has no more
  queue.Ended(0);
  EXPECT_EQ(queue.Next(), 1u);
  queue.Ended(1);
  queue.Ended(4);
  EXPECT_FALSE(queue.Empty());
  EXPECT_EQ(queue.Next(), 3u);  // the host's case does not make another host
  EXPECT_TRUE(queue.Empty());
  queue.Ended(3);
  EXPECT_EQ(queue.Next(), std::nullopt);

  // One lane at a time runs the list in its order.
  TBatchQueue oneByOne({"http://a/1", "http://b/1", "http://a/2"});
  std::vector<size_t> order;
  while (const auto job = oneByOne.Next()) {
    order.push_back(*job);
    oneByOne.Ended(*job);
  }
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace trawlix
