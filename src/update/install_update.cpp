/*
 * Runs one update from manifest to started installer. check_for_update fetches the manifest
 * through ManifestSink and hands the body to read_manifest. install_update applies the origin
 * rule, then downloads through DownloadSink, which feeds each piece to the in-memory buffer, the
 * signature check and a progress event. Once the check's finish passes, install_file picks the
 * installer kind, writes the file into a new folder, runs the before-exit hook and starts the
 * installer. Failures leave through code(), which turns an UpdateFailure into its code word, while
 * two outcomes return literal words instead.
 */
#include "update/install_update.h"

#include "update/download_buffer.h"
#include "update/install_folder.h"
#include "update/origin.h"
#include "update/signature_check.h"

namespace nuvra::update {
namespace {

constexpr std::string_view TARGET = "windows";
constexpr std::string_view ARCH = "x86_64";

// Any 2xx status counts as success: 204 passes here and 199 or 300 do not.
bool is_success(long status) { return status >= 200 && status <= 299; }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Collects the whole manifest body and records whether the answer was 204, which check_for_update
// reads after http_get returns.
class ManifestSink final : public ResponseSink {
 public:
  StatusOf<UpdateFailure> on_head(const ResponseStart& head) override {
    // Recorded before the status test: 204 is a success, so the head is accepted and the caller
    // then ignores whatever body arrived.
    no_content_ = head.status == 204;
    if (!is_success(head.status)) return UpdateFailure::release_not_found;
    return Ok{};
  }
  void on_piece(std::span<const std::uint8_t> piece) override {
    body_.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  }

  bool no_content() const { return no_content_; }
  const std::string& body() const { return body_; }

 private:
  bool no_content_ = false;
  std::string body_;
};

// Each piece goes to the buffer and to the signature check, in arrival order, followed by a
// progress event; the three referenced objects must outlive the sink.
class DownloadSink final : public ResponseSink {
 public:
  DownloadSink(DownloadBuffer& file, SignatureCheck& check, const ProgressSink& progress)
      : file_(file), check_(check), progress_(progress) {}

  StatusOf<UpdateFailure> on_head(const ResponseStart& head) override {
    if (!is_success(head.status)) return UpdateFailure::download_status;
    total_ = head.content_length;
    // The buffer is told the size only when the server sent a Content-Length.
    if (total_) file_.expect(static_cast<std::size_t>(*total_));
    return Ok{};
  }

  void on_piece(std::span<const std::uint8_t> piece) override {
    file_.append(piece);
    check_.add(piece);
    // Read after the append, so the count includes this piece; the total stays empty when no
    // length was given.
    serialize_update_progress({UpdateProgress::Stage::download, file_.size(), total_}, progress_);
  }

 private:
  DownloadBuffer& file_;
  SignatureCheck& check_;
  const ProgressSink& progress_;
  std::optional<std::uint64_t> total_;
};

// Wraps the failure's code word (update_error_code) in the Error the caller returns.
Error code(UpdateFailure failure) { return Error{std::string(update_error_code(failure))}; }

// Copies the UTF-8 bytes one for one, so non-ASCII folder names reach the launch unchanged.
std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Step 4 after the "install" event: write the file and start it.
Result<InstallerStarted> install_file(const Updater& updater, const UpdateIo& io,
                                      const InstallSteps& steps, const UpdateOffer& offer,
                                      DownloadBuffer& file) {
  const auto kind = installer_kind(file.first_bytes(KIND_SIGNATURE_BYTES));
  // Refused before any folder is made, so an unrecognised file leaves nothing on disk.
  if (!kind) return code(UpdateFailure::not_an_installer);
  const std::string version = offer.version.text();
  const auto folder = make_update_folder(steps.temp_directory, updater.product_name, version);
  if (!folder) return code(folder.error());
  const std::filesystem::path& made = *folder;
  const std::filesystem::path path =
      made / installer_file_name(updater.product_name, version, *kind);
  if (const auto written = write_installer(path, file.runs()); !written) {
    std::error_code ignored;
    // On a failed write the whole new folder goes; the removal's own error is ignored so the write
    // failure's code is the one returned.
    std::filesystem::remove_all(made, ignored);
    return code(written.error());
  }

  const platform::InstallerLaunch launch =
      *kind == InstallerKind::nsis
          ? nsis_launch(utf8_path(path), steps.start_arguments, updater.install_mode)
          : msi_launch(utf8_path(path), steps.start_arguments, steps.system_root,
                       updater.install_mode);
  // Runs after the file is written and before the start, so a failed start has already run the
  // hook.
  io.before_exit();
  if (!io.start_installer(launch)) return code(UpdateFailure::installer_io);
  return InstallerStarted{};
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint_template, std::string_view current_version) {
  std::string endpoint(endpoint_template);
  replace_all(endpoint, "{{target}}", TARGET);
  replace_all(endpoint, "{{arch}}", ARCH);
  replace_all(endpoint, "{{current_version}}", current_version);
  return endpoint;
}

ManifestReading check_for_update(const Updater& updater, const UpdateIo& io) {
  ManifestSink sink;
  const GetRequest request{updater.endpoint, "application/json", io.check_timeout,
                           MAX_MANIFEST_BYTES, UpdateFailure::manifest_unreadable};
  if (const auto got = http_get(io.client, request, sink); !got) return got.error();
  // A 204 offers nothing, without reading any body.
  if (sink.no_content()) return std::optional<UpdateOffer>();
  return read_manifest(sink.body(), updater.current_version);
}

Result<InstallerStarted> install_update(const Updater& updater, const UpdateIo& io,
                                        const InstallSteps& steps, const ProgressSink& progress) {
  const ManifestReading checked = check_for_update(updater, io);
  if (!checked) return code(checked.error());
  if (!*checked) return Error{"sem_atualizacao"};
  const UpdateOffer& offer = **checked;
  // The origin rule runs on the normalised address before any request for the file, so a refused
  // address downloads nothing.
  if (!passes_origin_rule(offer.url, updater.url_prefix)) return Error{"origem"};

  DownloadBuffer file;
  SignatureCheck check(updater.public_key, offer.signature, offer.version,
                       updater.require_signed_version);
  DownloadSink sink(file, check, progress);
  // Unlike the check, the download has no total time limit, only the MAX_UPDATE_BYTES size bound.
  const GetRequest request{offer.url, "application/octet-stream", std::nullopt, MAX_UPDATE_BYTES,
                           UpdateFailure::http_client};
  if (const auto got = http_get(io.client, request, sink); !got) return code(got.error());
  serialize_update_progress({UpdateProgress::Stage::verify}, progress);
  // finish sees the complete buffer; nothing is written until it passes.
  if (const auto verified = check.finish(file); !verified) return code(verified.error());
  serialize_update_progress({UpdateProgress::Stage::install}, progress);
  return install_file(updater, io, steps, offer, file);
}

}  // namespace nuvra::update
