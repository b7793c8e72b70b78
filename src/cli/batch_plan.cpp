/*
 * Divides start URLs among workers by host and orders one worker's jobs so that no two on the same
 * host run together. Hosts are lower-cased before they are hashed or compared, so spellings that
 * differ in case share a shard and a queue. Next hands out a job, and Ended must get that same
 * index back before the host's following job can start.
 */
#include "cli/batch_plan.h"

#include <charconv>

#include "platform/sha256.h"
#include "platform/text.h"
#include "transport/crack_url.h"

namespace trawlix {

uint64_t ShardOfHost(std::string_view host, uint64_t count) {
  if (count <= 1) return 0;
  Sha256 hash;
  hash.Add(FoldedAscii(host));
  const std::string hex = hash.HexDigest();
  uint64_t number = 0;
  // 16 hex digits are 8 bytes, which exactly fill a uint64_t, so the parse cannot overflow.
  std::from_chars(hex.data(), hex.data() + 16, number, 16);
  return number % count;
}

std::string StartHost(std::string_view url) {
  TCrackUrl crack;
  // URLs that cannot be cracked share the empty host, so TBatchQueue runs them one after another.
  if (!crack.Crack(TrimBlanks(url))) return {};
  return FoldedAscii(crack.HostName);
}

std::optional<ShardChoice> ParseShard(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ShardChoice shard;
  const auto number = [](std::string_view digits, uint64_t& value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole piece must be a number that fits: "1x/4", "/4" and "1/2/3" are refused here, "4/4"
    // by the range check below.
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  };
  if (!number(text.substr(0, slash), shard.index) || !number(text.substr(slash + 1), shard.count) ||
      shard.count == 0 || shard.index >= shard.count) {
    return std::nullopt;
  }
  return shard;
}

Expected<std::optional<ShardChoice>, std::string> ChooseShard(
    const std::optional<ShardChoice>& shard, const std::optional<uint64_t>& shards,
    const std::function<const char*(const char*)>& environment) {
  if (shard) return shard;
  if (!shards) return std::optional<ShardChoice>();
  for (const char* variable : {"JOB_COMPLETION_INDEX", "SLURM_ARRAY_TASK_ID"}) {
    const char* value = environment(variable);
    // An unset or empty variable passes the turn to the next one; the first with a value decides,
    // and a bad value is an error. With 4 shards, 3 becomes "3/4" and is accepted, while 4 is
    // reported.
    if (value == nullptr || *value == '\0') continue;
    std::string text = value;
    text += '/';
    text += std::to_string(*shards);
    if (auto chosen = ParseShard(text)) return std::optional<ShardChoice>(*chosen);
    std::string problem = variable;
    problem += "=";
    problem += value;
    problem += " is no shard of " + std::to_string(*shards);
    return Unexpected(std::move(problem));
  }
  return Unexpected(std::string(
      "--shards needs --shard K/N, JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID to say which "
      "shard this is"));
}

TBatchQueue::TBatchQueue(const std::vector<std::string>& startUrls) : left_(startUrls.size()) {
  hostOf_.reserve(startUrls.size());
  for (size_t job = 0; job < startUrls.size(); ++job) hostOf_.push_back(StartHost(startUrls[job]));
  // Filled from the end so that pop_back takes a host's earliest job. Hosts a, a, b give a {1, 0}
  // and b {2}, so ready_ starts as {0, 2}; job 1 enters it when job 0 ends.
  for (size_t job = startUrls.size(); job-- > 0;) pending_[hostOf_[job]].push_back(job);
  for (const auto& [host, jobs] : pending_) ready_.insert(jobs.back());
}

std::optional<size_t> TBatchQueue::Next() {
  if (ready_.empty()) return std::nullopt;
  const size_t job = *ready_.begin();
  ready_.erase(ready_.begin());
  const std::string& host = hostOf_[job];
  pending_[host].pop_back();
  running_.insert(host);
  --left_;
  return job;
}

void TBatchQueue::Ended(size_t job) {
  const std::string& host = hostOf_[job];
  // A second Ended for a host with nothing running changes nothing.
  if (running_.erase(host) == 0) return;
  std::vector<size_t>& jobs = pending_[host];
  if (jobs.empty()) {
    pending_.erase(host);
  } else {
    ready_.insert(jobs.back());
  }
}

}  // namespace trawlix
