#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/expected.h"

namespace trawlix {

// Which part of a batch this worker runs: shard `index` of `count`, from 0.
struct ShardChoice {
  uint64_t index = 0;
  uint64_t count = 1;
};

// The shard a start host falls to: the first 8 bytes of the SHA-256 of the lower-cased host,
// read as a big-endian number, modulo count. The same on every machine and build, so each
// host's pages (its pace, its robots.txt, its job folder) stay with one worker.
uint64_t ShardOfHost(std::string_view host, uint64_t count);

// The host of a start URL as the shards see it, lower-cased; empty when it has none.
std::string StartHost(std::string_view url);

// Parses "K/N" (0 <= K < N).
std::optional<ShardChoice> ParseShard(std::string_view text);

// The shard of a worker started by an engine that numbers its workers: --shard K/N, or
// --shards N with K from JOB_COMPLETION_INDEX (a Kubernetes Indexed Job) or
// SLURM_ARRAY_TASK_ID (a Slurm job array). Nothing when the batch is not sharded.
Expected<std::optional<ShardChoice>, std::string> ChooseShard(
    const std::optional<ShardChoice>& shard, const std::optional<uint64_t>& shards,
    const std::function<const char*(const char*)>& environment);

// The jobs of a batch in the order they are started: the list's order, except that a job
// whose start host has a job running waits and the next host's job goes first, so the jobs
// side by side work on different hosts and folders.
class TBatchQueue {
 public:
  explicit TBatchQueue(const std::vector<std::string>& startUrls);

  // The next job that may start now (its index in the list); none while every host left
  // has a job running.
  std::optional<size_t> Next();
  // The job has ended: its host may have its next one.
  void Ended(size_t job);
  bool Empty() const { return left_ == 0; }

 private:
  std::vector<std::string> hostOf_;                               // of each job
  std::unordered_map<std::string, std::vector<size_t>> pending_;  // a host's jobs, last first
  std::set<size_t> ready_;  // the first pending job of each host with no job running
  std::unordered_set<std::string> running_;
  size_t left_ = 0;
};

}  // namespace trawlix
