#pragma once
// In-game mail: the platform's mail object with its contacts, e-mails the
// player writes and e-mails in the player's mailboxes. This platform has no
// mail service: every operation of the Win32 classes answers a fixed value,
// and the mail script functions (MailScriptFunctions.h) answer without
// asking the mail object at all.
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/UID.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class KZGContact;
class KZGAuthoredEmail;
class KZGMailboxEmail;

// Mailboxes and address types as the scripts name them (case ignored); -1
// for any other text.
enum KZGMailbox : int { eMailboxInbox = 0, eMailboxOutbox = 1 };
enum KZGAddressType : int { eAddressPublicEmail = 0, eAddressConsoleEmail = 1, eAddressConsoleApp = 2 };
int MailParseMailboxName(const String& name);
int MailParseAddressType(const String& name);

// The mail object owns its contacts and authored e-mails.
class KZGMail : public UID::Generator {
public:
  KZGMail() = default;
  ~KZGMail() override = 0;
  KZGMail(const KZGMail&) = delete;
  KZGMail& operator=(const KZGMail&) = delete;

  virtual void Initialize() {}
  virtual void Shutdown() {}
  virtual bool BeginSession() { return false; }
  virtual bool EndSession() { return false; }
  virtual int SendAllEmails() = 0;
  virtual int CreateEmail(int addressType) = 0;
  virtual bool CanBeSent(int emailId) = 0;
  virtual int GetNumMailboxEmails(int mailbox, int addressType, bool flag);
  virtual int GetMailboxEmailIDs(int* count, int mailbox, int addressType, bool flag);
  virtual Ptr<KZGMailboxEmail> GetMailboxEmail(int mailbox, int emailId) = 0;
  virtual bool DeleteMailboxEmail(int mailbox, int emailId) = 0;
  virtual void CheckMailbox() = 0;

  KZGContact* GetContact(int id);
  KZGAuthoredEmail* GetAuthoredEmail(int id);
  void GetAllContactIDs(Set<int>& ids);
  void DeleteAuthoredEmail(int id);
  void DeleteAllContacts();
  void DeleteAllAuthoredEmails();

  // This platform's mail object (static: never deleted).
  static KZGMail* GetPlatformMail();

  Map<int, Ptr<KZGContact>> mContacts;
  Map<int, Ptr<KZGAuthoredEmail>> mAuthoredEmails;
  bool mbInitialized = false;
  bool mbInSession = false;
};

class KZGContact : public UID::Owner {
public:
  KZGContact();
  ~KZGContact() override = 0;
  virtual String GetName() = 0;

  Handle<PropertySet> mhProperties; // refers to mProperties
  PropertySet mProperties;
  int mAddressType = 0;
};

class KZGAuthoredEmail : public UID::Owner {
public:
  explicit KZGAuthoredEmail(int addressType) : mAddressType(addressType) {}
  ~KZGAuthoredEmail() override = 0;
  virtual void SetSubject(const String& subject) = 0;
  virtual void SetText(const String& text) = 0;
  virtual bool AddRecipient(int contactId) = 0;
  virtual bool AddFileAttachment(HandleBase file) = 0;
  virtual bool AddFileAttachmentByName(const String& fileName) = 0;
  virtual bool IsDraft() { return true; }
  virtual bool CanBeSent() = 0;

  int mAddressType;
};

class KZGMailboxEmail : public UID::Owner {
public:
  ~KZGMailboxEmail() override = 0;
  virtual String GetSubject() = 0;
  virtual String GetText() = 0;
  virtual int GetNumAttachments() = 0;
  virtual bool SaveAttachmentAs(int index, const String& fileName) = 0;
};

// ---- this platform: fixed answers

class KZGMailWin32 : public KZGMail {
public:
  ~KZGMailWin32() override = default;
  int SendAllEmails() override { return 0; }
  int CreateEmail(int) override { return UID::InvalidID(); }
  bool CanBeSent(int) override { return false; }
  Ptr<KZGMailboxEmail> GetMailboxEmail(int, int) override { return nullptr; }
  bool DeleteMailboxEmail(int, int) override { return false; }
  void CheckMailbox() override {}

  static KZGMailWin32* GetInstance();
};

class KZGContactWin32 : public KZGContact {
public:
  ~KZGContactWin32() override = default;
  String GetName() override { return String(); }
};

class KZGAuthoredEmailWin32 : public KZGAuthoredEmail {
public:
  explicit KZGAuthoredEmailWin32(int addressType) : KZGAuthoredEmail(addressType) {}
  ~KZGAuthoredEmailWin32() override = default;
  void SetSubject(const String&) override {}
  void SetText(const String&) override {}
  bool AddRecipient(int) override { return false; }
  bool AddFileAttachment(HandleBase) override { return false; }
  bool AddFileAttachmentByName(const String&) override { return false; }
  bool CanBeSent() override { return false; }
};

class KZGMailboxEmailWin32 : public KZGMailboxEmail {
public:
  ~KZGMailboxEmailWin32() override = default;
  String GetSubject() override { return String(); }
  String GetText() override { return String(); }
  int GetNumAttachments() override { return 0; }
  bool SaveAttachmentAs(int, const String&) override { return false; }
};
