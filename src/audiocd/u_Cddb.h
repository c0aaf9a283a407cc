// CDDB lookups over HTTP (protocol level 5): the "cddb query" of a disc's table of contents
// and the "cddb read" of the entry chosen, through libcurl with the proxy settings and with
// time-outs, so that a silent server never holds the caller longer than the time-out. Then the
// disc data of the entry (disc title, track titles, extended data) that the audio CD track
// handler and the index options dialog take.
#pragma once

#include "audiocd/u_CdToc.h"
#include "indexer/handlers/u_AudioCdRecord.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::audiocd {

struct TCddbSettings {
  std::string Server = "gnudb.gnudb.org";  // CDDB_Address
  std::string Port = "80";                 // CDDB_Port
  std::string ProxyAddress;                // Proxy_Address; empty: no proxy
  std::string ProxyPort;                   // Proxy_Port
  std::string ScriptPath = "/~cddb/cddb.cgi";
  std::string User = "varnolis";  // the hello's user and host
  std::string Host = "localhost";
  std::string ClientName = "Varnolis";
  std::string ClientVersion = "0.1";  // blanks are sent as '_'
  long ConnectTimeoutMs = 5000;       // to reach the server (or proxy)
  long TimeoutMs = 15000;             // for one whole request
  size_t MaxAnswerBytes = 1 << 20;    // a longer answer is an error
};

// The settings of the store: CDDB_Address, CDDB_Port, Proxy_Address, Proxy_Port.
TCddbSettings CddbSettingsFromStore();

// The "Default" proxy: the http_proxy (else HTTP_PROXY) environment value as address and port,
// any scheme prefix, user part and path dropped ("http://proxy:3128/" gives "proxy", "3128").
// Both empty when neither is set.
void DefaultProxy(std::string& address, std::string& port);

// One entry of a query's answer: "category discid title".
struct TCddbMatch {
  std::string Category;
  std::string DiscId;
  std::string Title;
  std::string Line;  // the whole line as the server sent it
};

enum class TCddbStatus {
  kFound,     // an entry was chosen and read: the response lines hold it
  kNotFound,  // no match (202), no entry chosen, or the entry is absent (401)
  kError,     // the request failed (network, time-out, proxy), or a 403, 409, or an answer
              // that is no CDDB answer or is too long
};

struct TCddbResult {
  TCddbStatus Status = TCddbStatus::kError;
  std::string Message;  // for kError: what failed
};

// Chooses one of the matches of a query (the selection dialog): its position, or -1.
using TChooseMatch = std::function<int(const std::vector<TCddbMatch>&)>;
// Receives every line sent (request URLs) and received (answer lines), in order.
using TCddbLineHandler = std::function<void(const std::string&)>;

class TCddbClient {
 public:
  explicit TCddbClient(TCddbSettings settings);

  // The URL of a command ("cddb query 830abf0a 10 150 ... 2753"): blanks as '+'.
  std::string CommandUrl(std::string_view command) const;
  // The "cddb query" command of a table of contents.
  static std::string QueryCommand(const TCdToc& toc);

  // Queries the table of contents; on one exact match (200) takes it, on a list (210, 211)
  // asks `choose` when it holds two or more entries; then reads the entry. Every line sent
  // and received goes to `on_line`.
  TCddbResult Lookup(const TCdToc& toc, const TChooseMatch& choose,
                     const TCddbLineHandler& on_line) const;

  // One GET of `url`: true with the answer's lines (line ends removed) when the server
  // answered 2xx within the time-outs and the size limit; else false with `error` set.
  bool Get(const std::string& url, std::vector<std::string>& lines, std::string& error) const;

 private:
  TCddbSettings settings_;  // server, proxy, hello and limits
};

// The matches of a query answer's lines: the status line's entry for 200, the listed lines up
// to "." for 210 and 211 (lines without category and id are skipped); none for anything else.
std::vector<TCddbMatch> ParseMatches(const std::vector<std::string>& lines);
// The status code of an answer's first line, or -1 when it does not start with three digits.
int StatusCode(const std::vector<std::string>& lines);

// The lookup of the disc in `source` (a drive or a disc image): reads its table of contents,
// looks it up, and returns the record (empty when nothing was found). `status` receives
// kNotFound when there is no disc or no table of contents (no message of its own).
TAudioCdRecord LookupAudioCd(const std::string& source, const TCddbSettings& settings,
                             const TChooseMatch& choose, TCddbResult* result);

}  // namespace varnolis::audiocd
