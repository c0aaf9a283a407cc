/*
 * Runs CDDB lookups over HTTP. Lookup turns a table of contents into a "cddb query" URL and
 * fetches it with Get, then reads the status code and the matches from the answer lines. When
 * several entries match, it lets the caller choose one, then fetches the "cddb read" of the chosen
 * entry. Get uses one libcurl easy handle per request, collects the body up to a size cap and
 * splits it into lines. Every URL and every answer line goes to a handler in order, and
 * LookupAudioCd builds its record from exactly those lines.
 */
#include "audiocd/u_Cddb.h"

#include "platform/Settings.h"
#include "platform/TextCodec.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace varnolis::audiocd {

namespace {

// Copies `text` with every `from` swapped for `to`; CommandUrl uses it on blanks, so "cddb read"
// becomes "cddb+read".
std::string Replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

}  // namespace

namespace {

// Write target of one transfer: the bytes so far, the cap taken from MaxAnswerBytes, and whether
// the cap was hit.
struct TBody {
  std::string bytes;
  size_t limit = 0;
  bool too_long = false;
};

// libcurl write callback; returning fewer bytes than offered makes curl_easy_perform fail, which
// is how an answer over the cap stops. With a cap of 1048576, 1,048,000 bytes held and 1,000 more
// offered, 1,049,000 exceeds it and the transfer ends.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<TBody*>(user);
  const size_t n = size * count;
  if (body->bytes.size() + n > body->limit) {
    body->too_long = true;
    return 0;  // ends the transfer
  }
  body->bytes.append(data, n);
  return n;
}

// curl_global_init must run before any easy handle is made, so std::call_once gives every Get, on
// any thread, the same single call.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lets the unique_ptr in Get free the easy handle on every return path.
struct TCurlCloser {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Splits at '\n' and drops one '\r' before it, so CRLF and LF answers give the same lines; a final
// line end adds no empty line, so "200 ok\r\n.\r\n" gives "200 ok" and ".".
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Each stored value is trimmed; the remaining fields keep their defaults, and an empty
// Proxy_Address makes Get connect directly.
TCddbSettings CddbSettingsFromStore() {
  TCddbSettings settings;
  settings.Server = std::string(TrimmedCddbText(platform::ReadSetting("CDDB_Address")));
  settings.Port = std::string(TrimmedCddbText(platform::ReadSetting("CDDB_Port")));
  settings.ProxyAddress = std::string(TrimmedCddbText(platform::ReadSetting("Proxy_Address")));
  settings.ProxyPort = std::string(TrimmedCddbText(platform::ReadSetting("Proxy_Port")));
  return settings;
}

void DefaultProxy(std::string& address, std::string& port) {
  address.clear();
  port.clear();
  const char* value = std::getenv("http_proxy");
  // The lower-case variable wins, and an empty value counts as unset.
  if (!value || !*value) value = std::getenv("HTTP_PROXY");
  if (!value || !*value) return;
  std::string_view text = TrimmedCddbText(value);
  if (const size_t scheme = text.find("://"); scheme != std::string_view::npos)
    text.remove_prefix(scheme + 3);
  if (const size_t slash = text.find('/'); slash != std::string_view::npos)
    text = text.substr(0, slash);
  // The last '@' is used, so the whole user part before it is dropped.
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  const size_t colon = text.rfind(':');
  // A ']' after the last colon means that colon sits inside a bracketed IPv6 address: "[::1]"
  // stays whole with no port, while "[::1]:8080" gives "[::1]" and "8080".
  if (colon == std::string_view::npos || text.find(']', colon) != std::string_view::npos) {
    address = text;
    return;
  }
  address = text.substr(0, colon);
  port = text.substr(colon + 1);
}

TCddbClient::TCddbClient(TCddbSettings settings) : settings_(std::move(settings)) {}

std::string TCddbClient::CommandUrl(std::string_view command) const {
  std::string server = settings_.Server;
  // An empty port or port 80 is left out of the URL; any other port is appended as ":port".
  if (!settings_.Port.empty() && settings_.Port != "80") server += ":" + settings_.Port;
  return "http://" + server + settings_.ScriptPath + "?cmd=" + Replaced(command, ' ', '+') +
         "&hello=" + Replaced(settings_.User, ' ', '_') + "+" + Replaced(settings_.Host, ' ', '_') +
         "+" + Replaced(settings_.ClientName, ' ', '_') + "+" +
         Replaced(settings_.ClientVersion, ' ', '_') + "&proto=5";
}

// For two tracks at frames 150 and 20000 with the lead-out at 30000, this gives "cddb query <id> 2
// 150 20000 400", where 400 is 30000 / 75.
std::string TCddbClient::QueryCommand(const TCdToc& toc) {
  std::string command =
      "cddb query " + CddbDiscIdText(toc) + " " + std::to_string(toc.TrackCount());
  for (const int32_t offset : toc.TrackOffsets) command += " " + std::to_string(offset);
  return command + " " + std::to_string(toc.LengthSeconds());
}

bool TCddbClient::Get(const std::string& url, std::vector<std::string>& lines,
                      std::string& error) const {
  GlobalInit();
  lines.clear();
  const std::unique_ptr<CURL, TCurlCloser> curl(curl_easy_init());
  if (!curl) {
    error = "the HTTP client could not start";
    return false;
  }
  TBody body;
  body.limit = settings_.MaxAnswerBytes;
  char curl_error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM, on any thread
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_.TimeoutMs);
  // Only plain http is allowed and redirects are not followed, so one Get is one request to the
  // configured server or proxy.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT,
                   (settings_.ClientName + "/" + settings_.ClientVersion).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_error);
  // An empty proxy setting means a direct connection, whatever the environment says.
  std::string proxy;
  if (!settings_.ProxyAddress.empty()) {
    proxy = "http://" + settings_.ProxyAddress;
    if (!settings_.ProxyPort.empty()) proxy += ":" + settings_.ProxyPort;
  }
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  const CURLcode code = curl_easy_perform(c);
  // Checked before the result code, because a stopped write also makes curl_easy_perform fail, and
  // this message names the cap.
  if (body.too_long) {
    error = "the server's answer is longer than " + std::to_string(body.limit) + " bytes";
    return false;
  }
  if (code != CURLE_OK) {
    // Uses curl's error buffer when curl filled it, else the generic text of the code.
    error = curl_error[0] ? curl_error : curl_easy_strerror(code);
    return false;
  }
  long http_status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http_status);
  // Only the HTTP status is judged here; the CDDB status inside the body is left to StatusCode.
  if (http_status < 200 || http_status > 299) {
    error = "the server answered HTTP " + std::to_string(http_status);
    return false;
  }
  lines = SplitLines(body.bytes);
  return true;
}

// A fourth character must be a blank or '-', so "200 rock ..." gives 200, while "2001" and "20x"
// give -1.
int StatusCode(const std::vector<std::string>& lines) {
  if (lines.empty() || lines[0].size() < 3) return -1;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    const char c = lines[0][static_cast<size_t>(i)];
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  if (lines[0].size() > 3 && lines[0][3] != ' ' && lines[0][3] != '-') return -1;
  return code;
}

std::vector<TCddbMatch> ParseMatches(const std::vector<std::string>& lines) {
  std::vector<TCddbMatch> matches;
  // Splits a trimmed "category discid title" line at its first two blanks; "rock 830abf0a Artist /
  // Album" gives "rock", "830abf0a" and "Artist / Album". A line without a blank, with a leading
  // blank, or with a non-hex id is skipped, and the title may be absent.
  const auto parse = [&matches](std::string_view line) {
    line = TrimmedCddbText(line);
    const size_t blank1 = line.find(' ');
    if (blank1 == std::string_view::npos || blank1 == 0) return;
    const size_t blank2 = line.find(' ', blank1 + 1);
    const std::string_view id =
        line.substr(blank1 + 1, blank2 == std::string_view::npos ? std::string_view::npos
                                                                 : blank2 - blank1 - 1);
    if (id.empty() || id.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return;
    TCddbMatch match;
    match.Category = line.substr(0, blank1);
    match.DiscId = id;
    if (blank2 != std::string_view::npos) match.Title = TrimmedCddbText(line.substr(blank2 + 1));
    match.Line = line;
    matches.push_back(std::move(match));
  };
  const int code = StatusCode(lines);
  if (code == 200) {
    // For 200 the single entry follows the code and its blank on the status line itself.
    parse(std::string_view(lines[0]).substr(4));
  } else if (code == 210 || code == 211) {
    // For 210 and 211 the entries are the lines after the status line, up to a line that trims to
    // "." or the end of the answer.
    for (size_t i = 1; i < lines.size() && TrimmedCddbText(lines[i]) != "."; ++i) parse(lines[i]);
  }
  return matches;
}

TCddbResult TCddbClient::Lookup(const TCdToc& toc, const TChooseMatch& choose,
                                const TCddbLineHandler& on_line) const {
  TCddbResult result;
  // Passes the URL to on_line before the request and the answer lines after it; since Get clears
  // `lines` first, a failed request adds no answer lines, and its error goes into `result`.
  const auto exchange = [&](const std::string& url, std::vector<std::string>& lines) {
    on_line(url);
    std::string error;
    const bool ok = Get(url, lines, error);
    for (const std::string& line : lines) on_line(line);
    if (!ok) result = {TCddbStatus::kError, error};
    return ok;
  };

  std::vector<std::string> lines;
  if (!exchange(CommandUrl(QueryCommand(toc)), lines)) return result;
  const int code = StatusCode(lines);
  if (code == 202) return {TCddbStatus::kNotFound, ""};
  if (code != 200 && code != 210 && code != 211)
    return {TCddbStatus::kError,
            code < 0 ? "the server's answer is no CDDB answer" : "the server answered " + lines[0]};
  const std::vector<TCddbMatch> matches = ParseMatches(lines);
  if (matches.empty()) return {TCddbStatus::kNotFound, ""};
  int chosen = 0;
  // A single match is taken without asking; with two or more, a missing `choose` or an
  // out-of-range position such as -1 ends the lookup as kNotFound without a read.
  if (matches.size() > 1) chosen = choose ? choose(matches) : -1;
  if (chosen < 0 || chosen >= static_cast<int>(matches.size())) return {TCddbStatus::kNotFound, ""};

  const TCddbMatch& match = matches[static_cast<size_t>(chosen)];
  if (!exchange(CommandUrl("cddb read " + match.Category + " " + match.DiscId), lines))
    return result;
  const int read_code = StatusCode(lines);
  // 210 starts the entry's data, which has already reached on_line, so the status alone tells the
  // caller to use those lines.
  if (read_code == 210) return {TCddbStatus::kFound, ""};
  if (read_code == 401) return {TCddbStatus::kNotFound, ""};
  return {TCddbStatus::kError, read_code < 0 ? "the server's answer is no CDDB answer"
                                             : "the server answered " + lines[0]};
}

TAudioCdRecord LookupAudioCd(const std::string& source, const TCddbSettings& settings,
                             const TChooseMatch& choose, TCddbResult* result) {
  // Starts as kNotFound, so a std::runtime_error caught below (no drive, no disc, no table)
  // reports nothing found rather than an error.
  TCddbResult outcome{TCddbStatus::kNotFound, ""};
  TAudioCdRecord record;
  try {
    const TCdToc toc = ReadCdToc(source);
    std::vector<std::string> lines;
    outcome = TCddbClient(settings).Lookup(
        toc, choose, [&lines](const std::string& line) { lines.push_back(line); });
    // The record is built from every line passed on, URLs included. A kFound result whose record
    // gives no disc title is downgraded to kNotFound.
    TAudioCdRecord found(std::move(lines));
    if (outcome.Status == TCddbStatus::kFound && !found.DiscTitle().empty())
      record = std::move(found);
    else if (outcome.Status == TCddbStatus::kFound)
      outcome.Status = TCddbStatus::kNotFound;
  } catch (const std::runtime_error&) {
    // No drive, no disc or no table: not found, without a message of its own.
  }
  // `result` may be null when only the record is wanted.
  if (result) *result = outcome;
  return record;
}

}  // namespace varnolis::audiocd
