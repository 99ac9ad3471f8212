#include "bin/vexmark/run.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "archive/extract.h"
#include "bin/vexmark/speculation.h"
#include "output/binary_output.h"
#include "output/finish.h"
#include "output/json_output.h"
#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/output_file.h"
#include "platform/fs/private_directory.h"
#include "platform/io/chunk_pipe.h"
#include "platform/io/peeked_stream.h"
#include "release/download.h"
#include "scan/parse_sql.h"

namespace vexmark {

namespace {

// True when `table` (an -o or -b value) names the file `name` (relative to
// `directory`), now or once written: links at the table's path are followed, as
// writing it does; a link standing at `name` is not, as it would be replaced.
bool names_file_in(const std::string& table, const std::filesystem::path& directory,
                   const std::string& name) {
  if (names_standard_output(table)) return false;
  const std::optional<std::filesystem::path> written = resolved_path(table);
  const std::filesystem::path kept = directory / name;
  const std::optional<std::filesystem::path> kept_parent = resolved_path(kept.parent_path());
  return written && kept_parent && *written == *kept_parent / kept.filename();
}

// Refuses to keep a downloaded or extracted file in the working directory under
// the name of a table the run is about to write: one would destroy the other.
Status check_not_a_table(const Args& args, const std::filesystem::path& directory, const std::string& name) {
  const char* option = nullptr;
  if (names_file_in(args.output, directory, name)) option = "--output";
  if (args.binary && names_file_in(*args.binary, directory, name)) option = "--binary";
  if (option == nullptr) return {};
  return Error(fmt::format("Refusing to keep {} in the working directory: it is the {} file",
                           display_text(name), option));
}

// A table that cannot be made is found before the download, the extraction
// and the scan, which its failure would waste.
Status check_tables_can_be_made(const Args& args) {
  if (!names_standard_output(args.output)) TRY(OutputFile::check_user_path(args.output));
  if (args.binary && !names_standard_output(*args.binary)) TRY(OutputFile::check_user_path(*args.binary));
  return {};
}

Status write_tables(const Args& args, CreatureTable table) {
  finish_table(table);
  TRY(write_json(table, args.output));
  if (args.binary) TRY(write_compact_binary(table, *args.binary));
  return {};
}

// Scans the entry while it is decoded: the decoder runs on a thread of its own
// and hands its chunks to the scanner through a small pipe, so that the job
// costs about the longer of the two. The errors are those of the two stages
// one after the other: an extraction error wins, even when the scan has
// already ended; a scan error is reported once the extraction has ended, with
// the dump written as it would have been.
Result<CreatureTable> scan_while_decoding(SqlEntry& entry) {
  ChunkPipe pipe;
  ProducerThread decoder(pipe, [&entry](ChunkPipe& feed) { return entry.decode(&feed); });
  if (!decoder.started()) {
    // No thread to be had for the decoder: the scan pulls the entry through on this one.
    Result<CreatureTable> table = Error("the scan did not run");
    TRY(entry.decode_inline(
        [&](ByteStream& dump) { table = parse_sql_stream(dump, entry.path(), entry.size()); }));
    return table;
  }
  Result<CreatureTable> table = parse_sql_stream(pipe, entry.path(), entry.size());
  if (!table) pipe.abandon();
  TRY(decoder.join());
  return table;
}

// Refuses to keep `name` when a table is to be written there, or when the file
// could not be moved there at the end: both are said before the work is done.
Status check_kept_name(const Args& args, const PrivateDirectory& work, const std::filesystem::path& directory,
                       const std::string& name) {
  TRY(check_not_a_table(args, directory, name));
  if (Status movable = work.check_movable_to_parent(name); !movable) {
    return Error(fmt::format("Refusing to keep {} in the working directory: {}", display_text(name),
                             movable.error().message()));
  }
  return {};
}

// The download route works inside a private directory of the working
// directory, so that no name the release chooses can meet a file of the
// user's. With `keep`, the archive and the dump move out into the working
// directory at the end, also after a later stage failed (what was completed
// stays, as asked), but not when keeping them was refused; otherwise the
// directory goes with all in it. A kept archive that is up to date is used
// where it stands.
Status run_download(const Args& args, const std::filesystem::path& working_directory) {
  TRY_ASSIGN(PrivateDirectory work, PrivateDirectory::create_in(working_directory));
  bool refused = false;
  std::string asset_name;
  auto accept_kept_name = [&](const std::string& name) {
    Status accepted = args.keep ? check_kept_name(args, work, working_directory, name) : Status();
    // An entry named like the archive would replace it once both are kept.
    if (accepted && args.keep && name == asset_name) {
      accepted = Error("refusing to extract entry " + display_text(name) + " over the archive it comes from");
    }
    if (asset_name.empty()) asset_name = name;
    refused = !accepted;
    return accepted;
  };
  DownloadPlan plan{work.path(), std::nullopt, accept_kept_name};
  if (args.keep) plan.kept_directory = working_directory;
  // The entry is scanned while the archive arrives, when a thread can be had.
  std::unique_ptr<Speculation> speculation = Speculation::start(work.path(), args.keep);
  if (speculation) plan.arriving = &speculation->arriving();
  TRY_ASSIGN(ReleaseArchive archive, download_latest_release(plan));
  if (!archive.downloaded) speculation.reset();
  // Without `keep` the dump is never written: it would only be removed again.
  Result<SqlEntry> entry = open_sql_entry(archive.path, work.path(), accept_kept_name, args.keep);
  std::optional<Result<CreatureTable>> scanned;
  if (entry && speculation) scanned = speculation->take(entry.value());
  speculation.reset();
  Result<CreatureTable> table = scanned ? std::move(*scanned)
                                : entry ? scan_while_decoding(entry.value())
                                        : Result<CreatureTable>(entry.error());
  if (!args.keep) remove_quietly(archive.path);
  Status done = table ? write_tables(args, std::move(table).value()) : Status(table.error());
  if (args.keep && !refused) {
    Status moved = archive.downloaded ? work.move_to_parent(archive.path.filename().native()) : Status();
    // The dump is there when its extraction completed, whatever the scan found.
    if (moved && entry && ::access(entry.value().path().c_str(), F_OK) == 0) {
      moved = work.move_to_parent(entry.value().path().filename().native());
    }
    if (done) done = std::move(moved);
  }
  return done;
}

// Extracts the dump of a local archive into the working directory, where it
// stays, scanning it as it is decoded; `opened` is the archive when it is open.
Status run_local_archive(const Args& args, std::optional<File> opened) {
  TRY_ASSIGN(std::filesystem::path working_directory, current_directory());
  // The dump of a local archive stays in the working directory: a table of
  // the same name would replace it.
  auto check_name = [&](const std::string& name) { return check_not_a_table(args, working_directory, name); };
  TRY_ASSIGN(SqlEntry entry,
             opened ? open_sql_entry(std::move(*opened), *args.input, working_directory, check_name, true)
                    : open_sql_entry(*args.input, working_directory, check_name, true));
  TRY_ASSIGN(CreatureTable table, scan_while_decoding(entry));
  return write_tables(args, std::move(table));
}

// A local input not named as an archive is one all the same when its first
// bytes say so: those are looked at through the stream the scan then reads, so
// that a pipe loses none of them. An archive that arrives through a pipe is
// refused as one named so is.
Status run_local_input(const Args& args) {
  Result<File> opened = File::open_read(*args.input);
  if (!opened) {
    // The scan reports the failure after its status line, as for any dump.
    TRY_ASSIGN(CreatureTable table, parse_sql_file(*args.input));
    return write_tables(args, std::move(table));
  }
  File file = std::move(opened).value();
  FileStream file_input(file);
  PeekedStream input(file_input);
  if (begins_with_zip_signature(input.peek(ZIP_SIGNATURE_SIZE)))
    return run_local_archive(args, std::move(file));
  TRY_ASSIGN(CreatureTable table, parse_sql_file(*args.input, file, input));
  return write_tables(args, std::move(table));
}

}  // namespace

bool begins_with_zip_signature(std::string_view head) {
  constexpr std::string_view SIGNATURES[] = {{"PK\x03\x04", ZIP_SIGNATURE_SIZE},
                                             {"PK\x05\x06", ZIP_SIGNATURE_SIZE},
                                             {"PK\x07\x08", ZIP_SIGNATURE_SIZE}};
  return std::any_of(std::begin(SIGNATURES), std::end(SIGNATURES),
                     [head](std::string_view signature) { return head.starts_with(signature); });
}

bool is_zip_input(const std::filesystem::path& input) {
  std::string_view s = input.native();
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);  // "world.zip/" names world.zip
  std::size_t slash = s.rfind('/');
  std::string_view name = s.substr(slash == std::string_view::npos ? 0 : slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "zip";
}

Status run(const Args& args) {
  TRY(check_tables_can_be_made(args));
  if (!args.input) {
    TRY_ASSIGN(std::filesystem::path working_directory, current_directory());
    TRY(run_download(args, working_directory));
  } else if (is_zip_input(*args.input)) {
    TRY(run_local_archive(args, std::nullopt));
  } else {
    TRY(run_local_input(args));
  }
  print_status("Done, bestie! Stay winning. \xF0\x9F\x92\x85\n");
  return {};
}

}  // namespace vexmark
