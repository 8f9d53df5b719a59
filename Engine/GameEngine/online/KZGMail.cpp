/*
 * Maps mailbox and address-type names to their enum codes, and gives the mail object lookups and
 * deletions over the contacts and authored e-mails it owns by pointer in its maps. The platform's
 * mail object is one Win32 instance, made on first request.
 */
#include "online/KZGMail.h"

namespace {

// Compares with each name in table order; the first match's index.
template <size_t N>
int ParseName(const String& text, const char* const (&names)[N]) {
  // Case is ignored, so "Outbox" against {"inbox", "outbox"} gives 1.
  for (size_t i = 0; i < N; ++i)
    if (text.EqualsNoCase(names[i])) return int(i);
  return -1;
}

} // namespace

int MailParseMailboxName(const String& name) {
  // Table order is the KZGMailbox value: "inbox" 0, "outbox" 1.
  static const char* const kNames[] = {"inbox", "outbox"};
  return ParseName(name, kNames);
}

int MailParseAddressType(const String& name) {
  // Table order is the KZGAddressType value, 0 to 2.
  static const char* const kNames[] = {"public_email", "console_email", "console_app"};
  return ParseName(name, kNames);
}

KZGMail::~KZGMail() {
  DeleteAllContacts();
  DeleteAllAuthoredEmails();
}

int KZGMail::GetNumMailboxEmails(int, int, bool) { return 0; }

int KZGMail::GetMailboxEmailIDs(int* count, int, int, bool) {
  if (count) *count = 0;
  return 0;
}

KZGContact* KZGMail::GetContact(int id) {
  auto it = mContacts.find(id);
  // An unknown id gives nullptr.
  return it == mContacts.end() ? nullptr : it->second.Get();
}

KZGAuthoredEmail* KZGMail::GetAuthoredEmail(int id) {
  auto it = mAuthoredEmails.find(id);
  return it == mAuthoredEmails.end() ? nullptr : it->second.Get();
}

void KZGMail::GetAllContactIDs(Set<int>& ids) {
  // Cleared first, so ids ends up holding only the current contact ids.
  ids.clear();
  for (auto& entry : mContacts) ids.insert(entry.first);
}

void KZGMail::DeleteAuthoredEmail(int id) {
  auto it = mAuthoredEmails.find(id);
  // An unknown id does nothing; the entry leaves the map before its e-mail is deleted.
  if (it == mAuthoredEmails.end()) return;
  KZGAuthoredEmail* email = it->second.Get();
  mAuthoredEmails.erase(it);
  delete email;
}

void KZGMail::DeleteAllContacts() {
  // The map's entries are deleted here, then the map is emptied.
  for (auto& entry : mContacts) delete entry.second.Get();
  mContacts.clear();
}

void KZGMail::DeleteAllAuthoredEmails() {
  for (auto& entry : mAuthoredEmails) delete entry.second.Get();
  mAuthoredEmails.clear();
}

KZGMail* KZGMail::GetPlatformMail() { return KZGMailWin32::GetInstance(); }

KZGMailWin32* KZGMailWin32::GetInstance() {
  static KZGMailWin32 sMail;
  return &sMail;
}

// The handle is pointed at mProperties' own handle object.
KZGContact::KZGContact() { mhProperties.SetObject(mProperties.GetHandleToSelf().mpHandleObjectInfo); }
KZGContact::~KZGContact() = default;
KZGAuthoredEmail::~KZGAuthoredEmail() = default;
KZGMailboxEmail::~KZGMailboxEmail() = default;
