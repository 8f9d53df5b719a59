#include "dialog/legacy/data/DialogResource.h"

Ptr<DialogDialog> DialogResource::DuplicateDialog(const DialogDialog&) { return Ptr<DialogDialog>(); }
Ptr<DialogItem> DialogResource::DuplicateSoloItem(const DialogItem&) { return Ptr<DialogItem>(); }
Ptr<DialogText> DialogResource::DuplicateText(const DialogText&) { return Ptr<DialogText>(); }
void DialogResource::RemoveDialog(const String&) {}
void DialogResource::RemoveDialogByUID(uint32_t) {}
void DialogResource::RemoveSoloItem(const String&) {}
void DialogResource::RemoveSoloItemByUID(uint32_t) {}
void DialogResource::RemoveText(const String&) {}
void DialogResource::DeleteAllElements() {}
Ptr<DialogDialog> DialogResource::FindDialogByTaskID(uint32_t) const { return Ptr<DialogDialog>(); }
Ptr<DialogItem> DialogResource::FindItemByTaskID(uint32_t) const { return Ptr<DialogItem>(); }
void DialogResource::CollectLanguageResourceIDs(DArray<int32_t>&, bool) {}
void DialogResource::CountLanguageResourceUses(DialogLangResCounts&) {}
int32_t DialogResource::GetLanguageResourceUseCount(int32_t) { return 0; }
void DialogResource::ReplaceLanguageResourceID(int32_t, int32_t) {}
void DialogResource::DetachLanguageResources() {}
bool DialogResource::ShareAllLanguageResources() { return false; }
void DialogResource::CollectAllDialogLanguageResourceIDs(DArray<int32_t>&, bool) {}
void DialogResource::CountAllDialogLanguageResourceUses(DialogLangResCounts&) {}
void DialogResource::MapDialogLanguageResourceIDs(Map<String, DArray<int32_t>>&, bool) {}
void DialogResource::CollectExchangeChoreNames(Set<String>&) {}
void DialogResource::CollectLineRecords(DCArray<String>&, const Flags*) {}
void DialogResource::CollectTypedAll(CollectTypedInfo&) {}
void DialogResource::ApplyStyleChangeToAll(const Handle<StyleGuide>&, int32_t) {}
void DialogResource::CreateDefaultDialogToolPrefs() {}
