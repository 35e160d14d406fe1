// Decoding speed of the encoding module against ICU's converters (ucnv), on the same 4 MB
// of generated windows-1251 text (Cyrillic words, spaces, punctuation, line breaks) and of
// Shift_JIS text (kana, kanji, some ASCII). Both sides produce UTF-8: ICU the way it does
// best, converting straight into its UTF-8 converter through a pivot buffer, into an
// output string sized and grown as the module's is. Never fails on speed.
//
// The two sides run in alternating rounds, the first side alternating too, so that drift
// of the machine hits both alike; the times are medians of the rounds and the ratio is the
// median of the per-round ratios (above 1: the encoding module is faster).
//
//   nuvra_charset_bench [rounds]      (default 21)
#include <unicode/ucnv.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/median.h"
#include "encoding/encoding.h"

using nuvra::bench::median;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t TEXT_BYTES = 4 * 1024 * 1024;

std::string windows_1251_text() {
  std::mt19937 random(1251);
  std::string text;
  while (text.size() < TEXT_BYTES) {
    const int letters = 2 + static_cast<int>(random() % 9);
    for (int i = 0; i < letters; ++i) text.push_back(static_cast<char>(0xC0 + random() % 64));
    const unsigned pick = random() % 20;
    text += pick == 0 ? ".\r\n" : pick == 1 ? ", " : pick == 2 ? " 1998 " : " ";
  }
  text.resize(TEXT_BYTES);
  return text;
}

std::string shift_jis_text() {
  std::mt19937 random(932);
  std::string text;
  while (text.size() + 16 < TEXT_BYTES) {
    const unsigned pick = random() % 10;
    if (pick < 4) {  // hiragana
      text.push_back('\x82');
      text.push_back(static_cast<char>(0x9F + random() % 83));
    } else if (pick < 8) {  // kanji of the first level, rows whose every trail byte is used
      text.push_back(static_cast<char>(0x89 + random() % 15));
      const unsigned trail = random() % 188;
      text.push_back(static_cast<char>(trail < 63 ? 0x40 + trail : 0x41 + trail));
    } else if (pick == 8) {  // katakana
      text.push_back('\x83');
      text.push_back(static_cast<char>(0x40 + random() % 63));
    } else {
      text += random() % 2 ? " NHK 2024" : "\r\n";
    }
  }
  text.resize(TEXT_BYTES, ' ');  // never cuts a pair: the loop stops short of the size
  return text;
}

struct IcuConverters {
  std::unique_ptr<UConverter, decltype(&ucnv_close)> source;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> utf8;
};

IcuConverters open_icu(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  IcuConverters converters{{ucnv_open(name, &status), &ucnv_close},
                           {ucnv_open("UTF-8", &status), &ucnv_close}};
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ICU has no converter %s: %s\n", name, u_errorName(status));
    std::exit(1);
  }
  return converters;
}

// Sized and grown as the encoding module's output is (half as much again as the input to
// start with), with the pivot buffer kept so that a conversion can go on after growing.
std::string icu_decode(IcuConverters& icu, const std::string& bytes) {
  std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
  UChar pivot[1024];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  const char* source = bytes.data();
  char* target = out.data();
  bool reset = true;
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(icu.utf8.get(), icu.source.get(), &target, out.data() + out.size(), &source,
                   bytes.data() + bytes.size(), pivot, &pivot_source, &pivot_target,
                   pivot + std::size(pivot), reset, true, &status);
    reset = false;
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      const auto used = static_cast<std::size_t>(target - out.data());
      out.resize(out.size() * 2);
      target = out.data() + used;
      continue;
    }
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "ICU conversion failed: %s\n", u_errorName(status));
      std::exit(1);
    }
    break;
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

template <typename Decode>
double seconds_of(Decode decode, std::size_t& sink) {
  const auto start = Clock::now();
  sink += decode().size();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(const char* label, nuvra::encoding::Encoding encoding, const char* icu_name,
             const std::string& bytes, int rounds) {
  IcuConverters icu = open_icu(icu_name);
  std::size_t sink = 0;
  auto ours = [&] { return nuvra::encoding::decode_with(encoding, bytes); };
  auto theirs = [&] { return icu_decode(icu, bytes); };
  const bool same = ours() == theirs();
  std::vector<double> our_times, icu_times, ratios;
  for (int round = 0; round < rounds; ++round) {
    double our_time = 0, icu_time = 0;
    if (round % 2 == 0) {
      our_time = seconds_of(ours, sink);
      icu_time = seconds_of(theirs, sink);
    } else {
      icu_time = seconds_of(theirs, sink);
      our_time = seconds_of(ours, sink);
    }
    our_times.push_back(our_time);
    icu_times.push_back(icu_time);
    ratios.push_back(icu_time / our_time);
  }
  const double megabytes = static_cast<double>(bytes.size()) / (1024 * 1024);
  std::printf("%s, %.0f MB, %d rounds (same text from both: %s)\n", label, megabytes, rounds,
              same ? "yes" : "NO");
  std::printf("  encoding module:  %8.3f ms  %8.1f MB/s\n", median(our_times) * 1e3,
              megabytes / median(our_times));
  std::printf("  ICU ucnv (%s): %8.3f ms  %8.1f MB/s\n", icu_name, median(icu_times) * 1e3,
              megabytes / median(icu_times));
  std::printf("  speed ratio module/ICU: %.2f (median of per-round ratios)\n", median(ratios));
  if (sink == 0) std::printf("(nothing decoded)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  compare("windows-1251", nuvra::encoding::Encoding::windows_1251, "windows-1251",
          windows_1251_text(), rounds);
  compare("shift_jis", nuvra::encoding::Encoding::shift_jis, "windows-31j", shift_jis_text(),
          rounds);
  return 0;
}
