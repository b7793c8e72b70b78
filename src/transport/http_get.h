#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/prompter.h"
#include "transport/crack_url.h"
#include "transport/page_fetch_thread.h"

namespace trawlix {

enum TMFHttpGetState {
  GETHTTP_CREATING,
  GETHTTP_WAITING,
  GETHTTP_GETTING,
  GETHTTP_KILLING,
  GETHTTP_OK,
  GETHTTP_ERROR,
};

enum TMFHttpGetRequest { GETHTTP_HEAD, GETHTTP_BODY };

// Fetches one URL at a time through a page fetch thread; the owner polls State on the
// main thread. Every operation and every event runs on the main thread.
class TMFHttpGet {
 public:
  using TOnError =
      std::function<void(TMFHttpGet& sender, uint32_t errorCode, const std::string& errorMsg)>;
  using TOnFileComplete =
      std::function<void(TMFHttpGet& sender, const std::string& fileName, int32_t contentLength)>;
  using TOnDataComplete = std::function<void(TMFHttpGet& sender, const std::string& result)>;
  using TOnHeadComplete =
      std::function<void(TMFHttpGet& sender, const std::string& head,
                         const std::string& contentType, int32_t contentLength)>;

  TMFHttpGet(Prompter& prompter, const MonotonicClock& clock, TransferPool& pool);
  TMFHttpGet(const TMFHttpGet&) = delete;
  TMFHttpGet& operator=(const TMFHttpGet&) = delete;
  // A fetch still running is killed and waited for.
  ~TMFHttpGet();

  // Starts a fetch of the URL last cracked into CrackUrl.
  void StartGet(TMFHttpGetRequest kind);
  void KillGet();
  void ResetState() { state_ = GETHTTP_WAITING; }

  TMFHttpGetState State() const { return state_; }
  bool Busy() const { return busy_; }
  int32_t StatusCode() const { return statusCode_; }
  const std::string& Head() const { return head_; }
  // The URL the last page came from, after redirects; empty before one came.
  const std::string& FinalUrl() const { return finalUrl_; }
  const std::string& Body() const { return body_; }
  uint32_t ErrorCode() const { return errorCode_; }
  const std::string& ErrorMsg() const { return errorMsg_; }

  int32_t TimeOut = 300;        // seconds
  uint64_t ConnectTimeOut = 0;  // deadline of the running fetch on the monotonic clock, ms
  std::string AcceptTypes;      // stored only: every fetch asks for "*/*"
  std::string Agent = "Internet Explorer";
  bool ReuseCache = false;
  std::string FileName;  // empty: body into memory
  std::string UserName;  // stored only: the URL's own credentials are used
  std::string Password;
  std::string PostQuery;  // stored only: every fetch is a GET
  std::string Referer;
  std::string CaFile;        // a CA bundle trusted besides the system's
  int64_t MaxBodyBytes = 0;  // a page is read up to here and analysed as far as it came
  // The last page was larger than MaxBodyBytes and was cut there.
  bool Truncated() const { return truncated_; }
  bool Wait = false;
  TMFHttpGetRequest Request = GETHTTP_BODY;
  TOnFileComplete OnFileComplete;
  TOnHeadComplete OnHeadComplete;
  TOnDataComplete OnDataComplete;
  TOnError OnError;  // never raised: failures are reported through State
  // Called on the main thread when a fetch has ended and State says how; lets an owner
  // that polls react at once instead of at its next poll.
  std::function<void(TMFHttpGet& sender)> OnFetchEnded;

  TCrackUrl CrackUrl;

  // Carried for the owner, never read here.
  int32_t Level = 1;
  int32_t Tries = 0;
  int32_t CountArea = 0;
  char HrefOrSrc = ' ';
  bool Stylesheet = false;
  bool ImagesWanted = true;

 private:
  void FetchDone(TFetchResult& result);

  Prompter& prompter_;
  const MonotonicClock& clock_;
  TransferPool& pool_;
  TMFHttpGetState state_ = GETHTTP_CREATING;
  bool busy_ = false;
  int32_t statusCode_ = 0;
  std::string head_;
  std::string finalUrl_;
  bool truncated_ = false;
  std::string body_;
  uint32_t errorCode_ = 0;
  std::string errorMsg_;
  std::unique_ptr<THTTPGetThread> thread_;
  // Completions are queued to it; destroyed first, it drops those still queued.
  std::unique_ptr<QObject> context_;
};

}  // namespace trawlix
