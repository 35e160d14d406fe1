/*
 * Parses URL text into a Url the way the URL Standard's basic parser does, and rebuilds text from
 * a parsed Url. parse_url first runs preprocess, then a single-use Parser walks the bytes with
 * pointer_. For each position, step() acts according to state_ and may move pointer_ back to
 * re-read input or forward to skip it. Each component collects in buffer_ until its delimiter;
 * then it is percent-encoded, split into path segments or handed to parse_url_host. A failing step
 * ends the whole parse with nullopt. The Url accessors at the end serialize the fields that the
 * parser filled.
 */
#include "url/url.h"

#include "base/text.h"
#include "url/url_host.h"

namespace nuvra::url {
namespace {

// One state for each state of the standard's basic parser; state_ starts at scheme_start, and each
// step() may switch it.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// c() returns this before the start and past the end of the input, and real bytes are read as
// 0..255, so it never matches a byte.
constexpr int END_OF_INPUT = -1;

// Special schemes treat '\\' like '/', need a non-empty host, parse hosts as domains or IP
// addresses, and some of them have default ports.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The percent-encode sets of the standard beyond the C0 control set they all hold.
bool in_fragment_set(unsigned char c) {
  // Each set extends a smaller one: query is inside path, path is inside userinfo, and the
  // special-query set adds only the apostrophe.
  return in_c0_control_percent_encode_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' ||
         c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_percent_encode_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' ||
         c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= ']') || c == '|';
}

// Path segments reach this check already percent-encoded, and '%' is not in the path set, so an
// input "%2E" or "%2e" arrives unchanged and counts as a dot here.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_ascii_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_ascii_case(s, ".%2e") || equals_ignore_ascii_case(s, "%2e.") ||
         equals_ignore_ascii_case(s, "%2e%2e");
}

// An ASCII letter followed by ':' or '|', so both "C:" and "C|" match.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

std::string preprocess(std::string_view input) {
  std::size_t start = 0, end = input.size();
  while (start < end && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// One run of the basic URL parser (without state override).
class Parser {
 public:
  // base_ is only borrowed, so base must outlive run(); parse_url builds the Parser for one call
  // only.
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // step() runs at every position from 0 up to and including input_.size(), where it sees
  // END_OF_INPUT, so buffered parts get flushed. A step that moves pointer_ back makes the ++ land
  // on the same byte again. For example, with empty input and no base, scheme_start moves pointer_
  // to -1, the loop comes back to 0, and no_scheme fails.
  std::optional<Url> run() {
    for (pointer_ = 0;; ++pointer_) {
      if (!step()) return std::nullopt;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  // Reads the byte as unsigned, so UTF-8 lead bytes cannot be mistaken for END_OF_INPUT.
  int c() const {
    if (pointer_ < 0 || pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return END_OF_INPUT;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]);
  }
  // The bytes after the current one; empty when pointer_ is at or past the last byte.
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // Unlike remaining(), this includes the current byte; the file states use it to look for a drive
  // letter at the current position.
  std::string_view from_pointer() const {
    auto at = static_cast<std::size_t>(pointer_);
    return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view();
  }
  // Depends on url_.scheme, so the answer can change once the scheme is set; the relative and file
  // states set it before they ask.
  bool special() const { return is_special_scheme(url_.scheme); }
  bool is_end_of_authority(int ch) const {
    return ch == END_OF_INPUT || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
  }

  // Needs a non-null base_; only the relative states call it, and they are reached only when a
  // base exists.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    copy_host_from_base();
    url_.port = base_->port;
  }

  // The host and its address are copied together, so host_address always describes host.
  void copy_host_from_base() {
    url_.host = base_->host;
    url_.host_address = base_->host_address;
  }

  void set_empty_host() {
    url_.host = "";
    url_.host_address.reset();
  }

  void start_query() {
    url_.query = "";
    state_ = State::query;
  }

  void start_fragment() {
    url_.fragment = "";
    state_ = State::fragment;
  }

  // "?" starts the query and "#" the fragment; true when `ch` is one of them.
  bool start_query_or_fragment(int ch) {
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else {
      return false;
    }
    return true;
  }

  // Parses buffer_ as the host; false means failure.
  bool take_host(bool special_host) {
    // Replaces both host fields with the result; callers clear buffer_ themselves.
    auto host = parse_url_host(buffer_, special_host);
    if (!host) return false;
    url_.host = std::move(host->text);
    url_.host_address = host->address;
    return true;
  }

  // Processes the code point at pointer_; false means failure.
  bool step() {
    const int ch = c();
    switch (state_) {
      case State::scheme_start:
        if (is_ascii_alpha(static_cast<char>(ch))) {
          buffer_.push_back(ascii_lower(static_cast<char>(ch)));
          state_ = State::scheme;
        } else {
          state_ = State::no_scheme;
          // Moves back one byte so that no_scheme reads this same byte again.
          --pointer_;
        }
        return true;

      case State::scheme:
        if (is_ascii_alpha(static_cast<char>(ch)) || is_ascii_digit(static_cast<char>(ch)) ||
            ch == '+' || ch == '-' || ch == '.') {
          buffer_.push_back(ascii_lower(static_cast<char>(ch)));
        } else if (ch == ':') {
          // Moving out leaves buffer_ in an unspecified state, so the clear() that follows is
          // needed before the next component.
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::file;
          } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
            state_ = State::special_relative_or_authority;
          } else if (special()) {
            state_ = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::path_or_authority;
            ++pointer_;
          } else {
            // For example "mailto:x": the path is one segment, and opaque_path appends to it.
            url_.opaque_path = true;
            url_.path.assign(1, "");
            state_ = State::opaque_path;
          }
        } else {
          // Not a scheme (for example "ab/c"): the buffered letters are dropped and parsing
          // restarts from byte 0 as a reference with no scheme.
          buffer_.clear();
          state_ = State::no_scheme;
          pointer_ = -1;
        }
        return true;

      case State::no_scheme:
        // A base with an opaque path accepts only a fragment, so "#x" against "mailto:y" gives
        // "mailto:y#x", and "z" fails.
        if (base_ == nullptr || (base_->opaque_path && ch != '#')) return false;
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          url_.opaque_path = true;
          url_.path = base_->path;
          url_.query = base_->query;
          start_fragment();
        } else {
          state_ = base_->scheme != "file" ? State::relative : State::file;
          --pointer_;
        }
        return true;

      case State::special_relative_or_authority:
        // "//" after the base's own scheme starts a new authority; any other byte resolves against
        // the base, with pointer_ moved back so that relative reads it.
        if (ch == '/' && remaining().starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state_ = State::relative;
          --pointer_;
        }
        return true;

      case State::path_or_authority:
        if (ch == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --pointer_;
        }
        return true;

      case State::relative:
        // Copied before special() is asked, so a schemeless reference follows the base's rules for
        // '\\'.
        url_.scheme = base_->scheme;
        if (ch == '/' || (special() && ch == '\\')) {
          state_ = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (!start_query_or_fragment(ch) && ch != END_OF_INPUT) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::path;
            --pointer_;
          }
        }
        return true;

      case State::relative_slash:
        if (special() && (ch == '/' || ch == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (ch == '/') {
          state_ = State::authority;
        } else {
          copy_authority_from_base();
          state_ = State::path;
          --pointer_;
        }
        return true;

      case State::special_authority_slashes:
        // With or without the two slashes the authority follows, so "http:a" still gets host "a";
        // moving back lets the next state read the byte that is not a slash.
        state_ = State::special_authority_ignore_slashes;
        if (ch == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        return true;

      case State::special_authority_ignore_slashes:
        // Swallows any run of '/' and '\\', so "http:\\\\//a" parses with host "a".
        if (ch != '/' && ch != '\\') {
          state_ = State::authority;
          --pointer_;
        }
        return true;

      case State::authority:
        // A second '@' means the earlier text was userinfo too, so it is re-encoded as "%40":
        // "a@b@c" gives username "a%40b" and host "c". password_token_seen_ persists, so only the
        // first ':' in all of the userinfo splits the username from the password.
        if (ch == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (unsigned char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_percent_encoded(password_token_seen_ ? url_.password : url_.username, b,
                                   in_userinfo_set);
          }
          buffer_.clear();
        } else if (is_end_of_authority(ch)) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::host;
        } else {
          buffer_.push_back(static_cast<char>(ch));
        }
        return true;

      case State::host:
        if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!take_host(special())) return false;
          buffer_.clear();
          state_ = State::port;
        } else if (is_end_of_authority(ch)) {
          --pointer_;
          if (special() && buffer_.empty()) return false;
          if (!take_host(special())) return false;
          buffer_.clear();
          state_ = State::path_start;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(ch));
        }
        return true;

      case State::port:
        if (is_ascii_digit(static_cast<char>(ch))) {
          buffer_.push_back(static_cast<char>(ch));
          return true;
        }
        if (!is_end_of_authority(ch)) return false;
        if (!buffer_.empty()) {
          unsigned long value = 0;
          for (char digit : buffer_) {
            value = value * 10 + static_cast<unsigned long>(digit - '0');
            if (value > 65535) return false;
          }
          auto port = static_cast<std::uint16_t>(value);
          if (url_.default_port() == port) {
            url_.port.reset();
          } else {
            url_.port = port;
          }
          buffer_.clear();
        }
        state_ = State::path_start;
        --pointer_;
        return true;

      case State::file:
        url_.scheme = "file";
        // The host starts empty; only file_host or a file base replaces it.
        set_empty_host();
        if (ch == '/' || ch == '\\') {
          state_ = State::file_slash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          copy_host_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (!start_query_or_fragment(ch) && ch != END_OF_INPUT) {
            url_.query.reset();
            // A reference that starts with its own drive letter replaces the base path instead of
            // resolving against it.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::path;
            --pointer_;
          }
        } else {
          state_ = State::path;
          --pointer_;
        }
        return true;

      case State::file_slash:
        if (ch == '/' || ch == '\\') {
          state_ = State::file_host;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            copy_host_from_base();
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::path;
          --pointer_;
        }
        return true;

      case State::file_host:
        if (ch == END_OF_INPUT || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer_)) {
            state_ = State::path;
          } else if (buffer_.empty()) {
            set_empty_host();
            state_ = State::path_start;
          } else {
            if (!take_host(true)) return false;
            if (*url_.host == "localhost") set_empty_host();
            buffer_.clear();
            state_ = State::path_start;
          }
        } else {
          buffer_.push_back(static_cast<char>(ch));
        }
        return true;

      case State::path_start:
        // In a special URL one leading slash or backslash is consumed; in others '?' or '#' can
        // follow the host directly, and an empty rest leaves the path empty.
        if (special()) {
          state_ = State::path;
          if (ch != '/' && ch != '\\') --pointer_;
        } else if (!start_query_or_fragment(ch) && ch != END_OF_INPUT) {
          state_ = State::path;
          if (ch != '/') --pointer_;
        }
        return true;

      case State::path:
        if (ch == END_OF_INPUT || ch == '/' || (special() && ch == '\\') || ch == '?' ||
            ch == '#') {
          bool slash = ch == '/' || (special() && ch == '\\');
          // ".." removes the previous segment, and "." adds nothing. When either ends the path
          // rather than being followed by a slash, an empty segment keeps the trailing slash:
          // "/a/b/.." becomes "/a/".
          if (is_double_dot(buffer_)) {
            shorten_path(url_);
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer_)) {
            if (!slash) url_.path.emplace_back();
          } else {
            // Only the first segment of a file path is normalized, so "C|" becomes "C:".
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path.push_back(std::move(buffer_));
          }
          buffer_.clear();
          // For '/' or the end this does nothing and the state stays path; empty segments, as in
          // "a//b", are kept.
          start_query_or_fragment(ch);
        } else {
          append_percent_encoded(buffer_, static_cast<unsigned char>(ch), in_path_set);
        }
        return true;

      case State::opaque_path:
        // Everything up to '?' or '#' goes into the single segment, encoded with the C0 control
        // set only.
        if (!start_query_or_fragment(ch) && ch != END_OF_INPUT) {
          append_percent_encoded(url_.path[0], static_cast<unsigned char>(ch),
                                 in_c0_control_percent_encode_set);
        }
        return true;

      case State::query:
        // Raw bytes are buffered and encoded once the query ends; a '?' inside the query stays
        // literal.
        if (ch == '#' || ch == END_OF_INPUT) {
          *url_.query += percent_encode(buffer_, special() ? in_special_query_set : in_query_set);
          buffer_.clear();
          if (ch == '#') start_fragment();
        } else {
          buffer_.push_back(static_cast<char>(ch));
        }
        return true;

      case State::fragment:
        // The fragment runs to the end, so later '#' bytes belong to it.
        if (ch != END_OF_INPUT)
          append_percent_encoded(*url_.fragment, static_cast<unsigned char>(ch), in_fragment_set);
        return true;
    }
    // Unreachable while every State has a case.
    return false;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  std::string buffer_;
  // Signed, because states move it to -1 or back from 0 before the loop's ++.
  std::ptrdiff_t pointer_ = 0;
  // These three flags last for the whole parse: a seen '@', an open '[' in the host, and the first
  // ':' of the userinfo.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

// The file scheme and non-special schemes have no default port.
std::optional<std::uint16_t> Url::default_port() const {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> Url::effective_port() const { return port ? port : default_port(); }

// An opaque path is its single segment as written; otherwise each segment is prefixed with '/', so
// ["a", ""] gives "/a/" and an empty path gives "".
std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

// An absent query and an empty one both give "".
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::href() const {
  std::string out = scheme + ":";
  // An empty host still writes "//"; userinfo is written only when non-empty, and the port only
  // when it differs from the default.
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  // A present but empty query still writes "?", unlike search().
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

}  // namespace nuvra::url
