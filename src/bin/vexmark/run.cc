#include "bin/vexmark/run.h"

#include <unistd.h>

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "archive/extract.h"
#include "bin/vexmark/speculation.h"
#include "input/input.h"
#include "output/binary_output.h"
#include "output/finish.h"
#include "output/json_output.h"
#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/output_file.h"
#include "platform/fs/private_directory.h"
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

Status write_tables(const Args& args, CreatureRecords creatures) {
  finish_records(creatures);
  TRY(write_json(creatures, args.output));
  if (args.binary) TRY(write_compact_binary(creatures, *args.binary));
  return {};
}

// Scans the dump as the input gives it, then ends the input, whose own error
// wins over the scan's.
Result<CreatureRecords> scan_input(Input& input) {
  const DumpMeasure measure{input.size(), input.position()};
  // A plain file's blocks are read by the scan's workers themselves.
  const File* plain = input.plain_file();
  Result<CreatureRecords> table =
      plain ? parse_sql_file(*plain, input.plain_file_offset(), input.shown_path(), measure)
            : parse_sql(input.stream(), input.shown_path(), measure);
  TRY(input.finish(!table));
  return table;
}

// The verdict on keeping `name` with -k, in the working directory `directory`:
// refused when a table is to be written there, when the file could not be
// moved there at the end (both are said before the work is done), or when it
// is the dump of the archive `archive_name` and named like it, as it would
// replace the archive once both are kept. Without -k every name is accepted.
Status check_download_name(const Args& args, const PrivateDirectory& work,
                           const std::filesystem::path& directory, const std::string& name,
                           const std::string& archive_name) {
  if (!args.keep) return {};
  TRY(check_not_a_table(args, directory, name));
  if (Status movable = work.check_movable_to_parent(name); !movable) {
    return Error(fmt::format("Refusing to keep {} in the working directory: {}", display_text(name),
                             movable.error().message()));
  }
  if (name == archive_name)
    return Error("refusing to extract entry " + display_text(name) + " over the archive it comes from");
  return {};
}

// The download route works inside a private directory of the working
// directory, so that no name the release chooses can meet a file of the
// user's. Without `keep`, the directory goes at the end with all in it, also
// after a failure. With `keep`, the archive and the dump move out into the
// working directory at the end, also after a later stage failed (what was
// completed stays, as asked), but not when keeping one of them was refused;
// the directory then goes with the rest. A kept archive that is up to date is
// used where it stands.
Status run_download(const Args& args, const std::filesystem::path& working_directory) {
  TRY_ASSIGN(PrivateDirectory work, PrivateDirectory::create_in(working_directory));
  // A refused archive name ends the download.
  auto check_archive_name = [&](const std::string& name) {
    return check_download_name(args, work, working_directory, name, {});
  };
  DownloadPlan plan{work.path(), std::nullopt, check_archive_name};
  if (args.keep) plan.kept_directory = working_directory;
  // The dump is scanned while the archive arrives, when a thread can be had.
  std::unique_ptr<Speculation> speculation = Speculation::start(work.path(), args.keep);
  if (speculation) plan.arriving = &speculation->arriving();
  TRY_ASSIGN(ReleaseArchive archive, download_latest_release(plan));
  if (!archive.downloaded) speculation.reset();
  // The dump's name is checked where the extraction finds it; its verdict is
  // kept, as a refused name keeps nothing.
  const std::string archive_name = archive.path.filename().native();
  Status dump_name_verdict;
  auto check_dump_name = [&](const std::string& name) {
    dump_name_verdict = check_download_name(args, work, working_directory, name, archive_name);
    return dump_name_verdict;
  };
  // Without `keep` the dump is never written: it would only be removed again.
  Result<SqlEntry> entry = open_sql_entry(archive.path, work.path(), check_dump_name, args.keep);
  std::optional<Result<CreatureRecords>> scanned;
  if (entry && speculation) scanned = speculation->take(entry.value());
  speculation.reset();
  const std::filesystem::path dump_path = entry ? entry.value().path() : std::filesystem::path();
  Result<CreatureRecords> table = Error("the dump was not scanned");
  if (scanned) {
    table = std::move(*scanned);
  } else if (entry) {
    Input input = open_archive(std::move(entry).value());
    table = scan_input(input);
  } else {
    table = entry.error();
  }
  if (!args.keep) remove_quietly(archive.path);
  Status done = table ? write_tables(args, std::move(table).value()) : Status(table.error());
  if (args.keep && dump_name_verdict) {
    Status moved = archive.downloaded ? work.move_to_parent(archive_name) : Status();
    // The dump is there when its extraction completed, whatever the scan found.
    if (moved && !dump_path.empty() && ::access(dump_path.c_str(), F_OK) == 0) {
      moved = work.move_to_parent(dump_path.filename().native());
    }
    if (done) done = std::move(moved);
  }
  return done;
}

// Extracts the dump of a local archive into the working directory, where it
// stays, scanning it as it is decoded.
Status run_local_archive(const Args& args, LocalInput archive) {
  TRY_ASSIGN(std::filesystem::path working_directory, current_directory());
  // The dump of a local archive stays in the working directory: a table of
  // the same name would replace it.
  auto check_name = [&](const std::string& name) { return check_not_a_table(args, working_directory, name); };
  TRY_ASSIGN(Input input, open_archive(std::move(archive), working_directory, check_name, true));
  TRY_ASSIGN(CreatureRecords table, scan_input(input));
  return write_tables(args, std::move(table));
}

// Scans a local dump, plain or compressed, from a file or a pipe.
Status run_local_dump(const Args& args, LocalInput dump) {
  TRY_ASSIGN(Input input, open_dump(std::move(dump)));
  TRY_ASSIGN(CreatureRecords table, scan_input(input));
  return write_tables(args, std::move(table));
}

}  // namespace

Status run(const Args& args) {
  TRY(check_tables_can_be_made(args));
  if (!args.input) {
    TRY_ASSIGN(std::filesystem::path working_directory, current_directory());
    TRY(run_download(args, working_directory));
  } else {
    // An archive is known by its name, or by its first bytes: an archive that
    // arrives through a pipe is then refused as one named so is.
    LocalInput local = LocalInput::examine(*args.input);
    if (local.is_archive()) {
      TRY(run_local_archive(args, std::move(local)));
    } else {
      TRY(run_local_dump(args, std::move(local)));
    }
  }
  print_status("Done, bestie! Stay winning. \xF0\x9F\x92\x85\n");
  return {};
}

}  // namespace vexmark
