// The authoring operations of a dialog line: the acting-command check and
// the record a recording script lists the line by.
#include "chore/ActorAgentMapper.h"
#include "chore/acting/ActingCommand.h"
#include "core/runtime/TextMarkup.h"
#include "dialog/legacy/data/DialogExchange.h"
#include "language/LanguageResource.h"
#include "resource/io/FileSysBase.h"
#include "sound/SoundData.h"

namespace {

// The sections written each inside its delimiters, joined by ", ".
String JoinLineRecordSections(const DCArray<String>& sections, const char* open, const char* close) {
  // Example: sections {"a", "b"} with "[" and "]" give "[a], [b]"; no sections give an empty
  // string.
  String joined;
  for (int32_t i = 0; i < sections.mSize; ++i) {
    if (i > 0) joined += ", ";
    joined += open;
    joined += sections[i];
    joined += close;
  }
  return joined;
}

// A voice resource of the id loads, or a ".wav" of the id exists.
bool LineRecordVoiceExists(int32_t langID) {
  // For id 42 the checks are a loadable "42.vox" resource, then a file "42.wav". Without a file
  // system, only the resource counts.
  const String id(langID);
  if (Handle<SoundData>(id + ".vox").GetObject()) return true;
  FileSysBase* files = FileSysBase::Get();
  return files && files->ExistsFile(id + ".wav");
}

} // namespace

bool DialogLine::CheckActingCommands(String& report) {
  String text = mLangResProxy.GetText(false);
  // The text and the speaker prefix are each taken unrefreshed first, and refreshed only when that
  // comes back empty.
  if (text.empty()) text = mLangResProxy.GetText(true);
  String speaker = mLangResProxy.GetPrefix(false);
  if (speaker.empty()) speaker = mLangResProxy.GetPrefix(true);

  DCArray<String> commands;
  // Each {...} section is one acting command, parsed against the speaker.
  ExtractDelimitedText(text, commands, "{", "}");
  report =
      "The following acting commands failed to parse:\n"
      "-----------------------------------------------------\n";
  bool failed = false;
  // One context serves every command of the line here, whereas BuildRecord parses each command in
  // a fresh one.
  ActingCommandSequence::Context context;
  for (int32_t i = 0; i < commands.mSize; ++i) {
    if (context.Parse(commands[i], speaker)) continue;
    report += "- ";
    report += commands[i];
    report += "\n";
    failed = true;
  }
  // On success the report is emptied. On failure it holds the header and one "- command" line per
  // command that failed.
  if (!failed) report = String();
  return !failed;
}

void DialogLine::BuildRecord(String& record, int32_t lineNumber, int32_t numberWidth, const Flags* options) {
  // The record is emptied first, so the mapped-only early return leaves it empty.
  record = String();
  String text = mLangResProxy.GetText(true);
  const String speaker = mLangResProxy.GetPrefix(false);

  String columns;
  if (options) {
    const int32_t flags = options->mFlags;
    if ((flags & kRecordMappedOnly) && !ActorAgentMapper::IsActor(speaker)) return;
    const String voice = (flags & kRecordVoiceColumn) && LineRecordVoiceExists(mLangResProxy.mLangID) ? "EXISTS" : "";

    DCArray<String> directions;
    DCArray<Range> directionRanges;
    // Directions are listed before any stripping, so the directions column keeps them even when
    // they are removed from the text.
    ExtractDelimitedText(text, directions, "[", "]", &directionRanges);
    if (flags & kRecordStripDirections) {
      const String full = text;
      RemoveRanges(text, full, directionRanges);
    }

    DCArray<String> commands;
    DCArray<Range> commandRanges;
    // Commands are found in the text after direction stripping, so their ranges match the text
    // they are removed from.
    ExtractDelimitedText(text, commands, "{", "}", &commandRanges);
    DCArray<String> acting, looking;
    DCArray<Range> removed;
    for (int32_t i = 0; i < commands.mSize; ++i) {
      ActingCommandSequence::Context context;
      context.Parse(commands[i], speaker);
      const int32_t mode = context.mMode;
      if (mode == ActingCommandSequence::Context::eModeActing) acting.Append(commands[i]);
      else if (mode == ActingCommandSequence::Context::eModeLooking) looking.Append(commands[i]);
      // Acting commands are stripped under kRecordStripActing and looking ones under
      // kRecordStripLooking. Any other mode is stripped only when both flags are set and the
      // command is of the stop type.
      const bool strip = mode == ActingCommandSequence::Context::eModeActing ? (flags & kRecordStripActing) != 0
                         : mode == ActingCommandSequence::Context::eModeLooking
                             ? (flags & kRecordStripLooking) != 0
                             : (flags & kRecordStripActing) && (flags & kRecordStripLooking) &&
                                   context.mType == ActingCommandSequence::Context::eTypeStop;
      if (strip) removed.Append(commandRanges[i]);
    }
    if (removed.mSize > 0) {
      const String full = text;
      RemoveRanges(text, full, removed);
    }

    if (flags & kRecordDirectionsColumn) columns += "\t" + JoinLineRecordSections(directions, "[", "]");
    if (flags & kRecordActingColumn) columns += "\t" + JoinLineRecordSections(acting, "{", "}");
    if (flags & kRecordLookingColumn) columns += "\t" + JoinLineRecordSections(looking, "{", "}");
    if (flags & kRecordVoiceColumn) columns += "\t" + voice;
  }

  // A number already wider than the column is written whole.
  String number(lineNumber);
  if (numberWidth > 0 && int64_t(number.size()) < numberWidth)
    number = String(numberWidth - number.size(), '0') + number;
  LanguageResource* resource = mLangResProxy.GetLanguageResource();
  const bool shared = resource && resource->mShared;
  // The fields are tab-separated: id, resource name, speaker, text, number and shared flag, then
  // each chosen extra column with its own leading tab. Without options there are no extra columns,
  // and the text keeps its directions and commands.
  record = String(mLangResProxy.mLangID) + "\t" + GetResourceName() + "\t" + speaker + "\t" + text + "\t" + number +
           "\t" + (shared ? "true" : "false") + columns;
}
