/*
 * Wraps the libcurl calls that every client shares. It runs the global init once and keeps its
 * code. It builds header lists that stay owned even when an append fails, and turns a request's
 * fields into header lines. It reads the status and announced length back from an easy handle.
 * CurlOptions chains option presets and keeps only the first refusal.
 */
#include "http/curl_setup.h"

namespace nuvra::http {

CURLcode curl_global_ready() {
  // A function-local static runs its initialiser exactly once, even across threads.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

bool append_curl_line(curl_slist*& list, const char* line) {
  curl_slist* grown = curl_slist_append(list, line);
  if (grown == nullptr) return false;
  list = grown;
  return true;
}

Result<CurlList> curl_list(std::span<const std::string> lines) {
  CurlList list;
  for (const auto& line : lines) {
    // The list leaves its owner for the append and goes back whether or not the append worked, so
    // a failed append leaves the unchanged list owned and freed on the early return.
    curl_slist* grown = list.release();
    const bool appended = append_curl_line(grown, line.c_str());
    list.reset(grown);
    if (!appended) return Error{curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
  }
  return list;
}

std::vector<std::string> curl_header_lines(const HeaderList& headers, bool with_body) {
  std::vector<std::string> lines;
  lines.reserve(headers.size() + 2);
  for (const auto& [name, value] : headers) {
    // An empty value becomes "Name;" because libcurl drops a "Name:" line: {"X-Empty", ""} gives
    // "X-Empty;".
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // "Content-Type:" and "Expect:" with nothing after the colon tell libcurl to send neither of its
  // own defaults.
  if (with_body && !has_header(headers, "Content-Type")) lines.emplace_back("Content-Type:");
  if (!has_header(headers, "Expect")) lines.emplace_back("Expect:");
  return lines;
}

long client_status(CURL* easy) {
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return status;
}

std::optional<std::uint64_t> client_announced_length(CURL* easy) {
  // The -1 stays when libcurl knows no length, so any negative value counts as no announcement.
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

CurlOptions& CurlOptions::direct_only() {
  return set(CURLOPT_NOSIGNAL, 1L).set(CURLOPT_PROXY, "").set(CURLOPT_FOLLOWLOCATION, 0L);
}

CurlOptions& CurlOptions::trusting(const std::string& ca_file) {
  if (ca_file.empty()) return *this;
  return set(CURLOPT_CAINFO, ca_file.c_str()).set(CURLOPT_CAPATH, nullptr);
}

}  // namespace nuvra::http
