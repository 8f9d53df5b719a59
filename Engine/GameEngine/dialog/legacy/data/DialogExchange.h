#pragma once
// Exchanges (a run of lines and authoring notes played as one unit) and
// their lines.
#include "dialog/legacy/data/DialogBase.h"
#include "dialog/legacy/notes/NoteCollection.h"
#include "language/LanguageResProxy.h"
#include "render/device/Z7Texture.h"

class DialogLine;
class LanguageResource;

// How long a line plays without a voice: its shown text (no directions or
// commands) at "Timed Text Seconds Per Letter" a byte, at least "Timed
// Text Min Seconds". Timed text and generated chores agree on it.
float DialogLineTextLength(const LanguageResource& line);
// The voice's length when the line has a voice that loads, else the above.
float DialogLinePlayLength(const LanguageResource& line);

class DialogExchange : public DialogBase {
public:
  static constexpr char kMetaTypeName[] = "class DialogExchange";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // One element of the exchange, in play order: a line of the resource or
  // a note of mNotes.
  struct ExchangeElem {
    static constexpr char kMetaTypeName[] = "struct DialogExchange::ExchangeElem";
    static void InitMetaClassDescription(MetaClassDescription& description);
    static constexpr int32_t kLine = 1;
    static constexpr int32_t kNote = 2;
    int32_t mID = 0;
    int32_t mType = 0;
  };

  DialogExchange() = default;
  explicit DialogExchange(DialogResource* resource);
  // Removes its own lines, copies the base part and the members, and
  // clones the source's lines into its resource, note elements as they are.
  // Takes the source's resource, then copies as assignment does.
  DialogExchange(const DialogExchange& source) : DialogBase(source.GetResource()) { *this = source; }
  DialogExchange& operator=(const DialogExchange& source);

  Handle<PropertySet> GetDefaultProps() override;
  void RemoveChildren() override;
  void CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) override;
  void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) override;
  // The display text, else the first line's text.
  String GetName(bool refresh) override;
  void PropagateStyleChange(const Handle<StyleGuide>&, int32_t, bool) override {}
  void UpdateStyleOverrides(const DialogStyleOverrides& inherited) override;
  // True without a condition rule, else the rule's conditions.
  bool IsVisible() override;
  bool HasValidUIDs() override;
  int32_t GetID() override;
  void LinkChildren() override;
  MetaClassDescription* GetMetaClassDescription() override;

  // Empties ids, then appends the id of every element of that type.
  void CollectElemIDs(int32_t type, DArray<int32_t>& ids) const;
  int32_t GetNumLines() const;
  Ptr<DialogLine> GetLine(int32_t index) const;
  bool HasLine(int32_t lineID) const;
  Ptr<DialogLine> AddLine();
  Ptr<DialogLine> AddLineCopy(const DialogLine* source);
  // Takes the index-th line element out and removes the line.
  bool RemoveLine(int32_t index);
  bool RemoveLastLine();
  bool RemoveLastNote();
  // A new note owned by the resource's name, appended as a note element.
  Note* AddNote();
  // Clones of the source's lines in place of the source's line elements.
  void CopyLinesFrom(const DialogExchange& source);

  // What chore generation knows of one line: the chore agent it plays on,
  // the speaker's style guide (null when none was found) and its proxy.
  struct LineInfo {
    static constexpr char kMetaTypeName[] = "struct DialogExchange::LineInfo";
    String mAgentName;
    const StyleGuideRef* mpStyleGuide = nullptr;
    LanguageResourceProxy* mpLangRes = nullptr;
  };
  // An authoring step: empties the exchange's chore and rebuilds it from
  // the lines, laid out in time by their acting pauses, then saves it.
  // Without a style table the exchange's runtime overrides serve.
  void GenerateChore(const DialogStyleOverrides* styles = nullptr);
  // Clears the acting bindings and language-line tracks of the chore
  // agents the lines play on.
  void PrepChoreAgents(DCArray<LineInfo>& lines);
  // One language-line track per line, placed after its predecessor with
  // the pauses its acting commands ask for.
  void GenerateChoreContents(DCArray<LineInfo>& lines);
  // Binds each chore agent the lines play on to its speaker.
  void AutoActChoreAgents(DCArray<LineInfo>& lines);

  DArray<ExchangeElem> mElems;
  String mBranchLink;
  String mEnterScript;
  String mExitScript;
  LanguageResourceProxy mDispTextProxy;
  int32_t mExitTrigger = 0;
  Handle<Chore> mhChore;
  Handle<Z7Texture> mhTexture;
  NoteCollection mNotes;
  DialogStyleOverrides mStyleOverrides; // runtime only

private:
  bool RemoveLastOfType(int32_t type);
};

class DialogLine : public DialogBase {
public:
  static constexpr char kMetaTypeName[] = "class DialogLine";
  static void InitMetaClassDescription(MetaClassDescription& description);

  DialogLine() = default;
  explicit DialogLine(DialogResource* resource);
  // Takes the source's resource, then copies as assignment does.
  DialogLine(const DialogLine& source) : DialogBase(source.GetResource()) { *this = source; }
  DialogLine& operator=(const DialogLine& source);
  void CopyFrom(const DialogLine& source) { *this = source; }

  Handle<PropertySet> GetDefaultProps() override;
  void CollectLangResIDs(DArray<int32_t>& ids, bool skipOwn, bool recurse) override;
  void CountLangResIDs(DialogLangResCounts& counts, bool skipOwn, bool recurse) override;
  int32_t GetID() override;
  MetaClassDescription* GetMetaClassDescription() override;
  // The one operation lines add: the proxy's id becomes newID when it is
  // oldID; answers the id held before.
  virtual int32_t SwapLangResID(int32_t oldID, int32_t newID);

  // Parses every braced acting command of the line; true with an empty
  // report when all parse (or there is none), else false with a report
  // that lists the failures in text order.
  bool CheckActingCommands(String& report);

  // The options of a recording record (bits of Flags::mFlags).
  enum RecordOption : int32_t {
    kRecordStripActing = 0x1,       // remove the acting commands of parser flag 0
    kRecordActingColumn = 0x2,      // a column of the acting commands of parser flag 0
    kRecordStripLooking = 0x4,      // remove the commands of parser flag 1
    kRecordLookingColumn = 0x8,     // a column of the commands of parser flag 1
    kRecordStripDirections = 0x10,  // remove the bracketed directions
    kRecordDirectionsColumn = 0x20, // a column of the bracketed directions
    kRecordVoiceColumn = 0x40,      // "EXISTS" when the line has a voice file
    kRecordMappedOnly = 0x100,      // only speakers the actor map lists
  };
  // One tab-separated record of the line for a recording script: id,
  // resource, speaker, text, number (zero-padded to numberWidth), shared
  // flag, then the columns the options ask for. Empty when the options
  // skip the line.
  void BuildRecord(String& record, int32_t lineNumber, int32_t numberWidth, const Flags* options);

  LanguageResourceProxy mLangResProxy;
};
