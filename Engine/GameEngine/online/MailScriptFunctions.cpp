/*
 * Binds the mail script functions to handlers that read their arguments and answer fixed values
 * without calling any mail service. RegisterMailScriptFunctions hands a static table of name,
 * handler and usage text to the registration layer under the mail binding area. Handlers that take
 * a mailbox or address type still run it through the mail name parsers. For MailCreateEmail and
 * MailGetMailboxEmailIDs, an unknown type or mailbox turns the answer into nil.
 */
#include "online/MailScriptFunctions.h"

#include "core/PlatformHooks.h"
#include "online/KZGMail.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"

using namespace scriptargs;

namespace {

// Clears the stack first, so the pushed nil is the one result the script receives.
int PushNil(lua_State* L) {
  lua_settop(L, 0);
  lua_pushnil(L);
  return 1;
}

int PushZero(lua_State* L) { return PushNumber(L, 0.0f); }

int PushEmptyTable(lua_State* L) {
  lua_settop(L, 0);
  lua_newtable(L);
  return 1;
}

// Argument 1 names the mailbox; with two or three arguments the second is
// an address type, and with exactly three the third a flag. Answers the
// mailbox number (-1 unknown).
int ReadMailboxQuery(lua_State* L) {
  const int n = lua_gettop(L);
  const int mailbox = MailParseMailboxName(StringArg(L, 1));
  const String addressType = n >= 2 ? StringArg(L, 2) : String();
  // The third argument is read only when exactly three are given.
  if (n == 3) BoolArg(L, 3);
  // The address type is parsed only for a known mailbox and its result is dropped, so the answer
  // rests on the mailbox alone: an unknown mailbox gives -1, and MailGetMailboxEmailIDs then
  // answers nil.
  if (mailbox >= 0) MailParseAddressType(addressType);
  return mailbox;
}

int ScriptMailBeginSession(lua_State* L) { return False(L); }
int ScriptMailEndSession(lua_State* L) { return False(L); }

int ScriptMailGetAllContactIDs(lua_State* L) {
  lua_settop(L, 0);
  // The set is never filled, so the returned table has no entries; the loop would fill 1-based
  // sequence slots.
  Set<int> ids;
  lua_newtable(L);
  int index = 1;
  for (int id : ids) {
    lua_pushnumber(L, float(id));
    lua_rawseti(L, -2, index++);
  }
  return 1;
}

int ScriptMailGetContactName(lua_State* L) {
  TruncatedArg(L, 1);
  return PushText(L, String());
}

int ScriptMailGetContactProps(lua_State* L) {
  TruncatedArg(L, 1);
  return PushNil(L);
}

int ScriptMailGetContactAddressType(lua_State* L) {
  TruncatedArg(L, 1);
  return PushNil(L);
}

int ScriptMailCreateEmail(lua_State* L) {
  // A negative parse result marks an unknown type: -1 gives nil, while 0 or above gives the e-mail
  // id 0.
  const bool known = MailParseAddressType(StringArg(L, 1)) >= 0;
  return known ? PushZero(L) : PushNil(L);
}

int ScriptMailSetEmailSubject(lua_State* L) {
  TruncatedArg(L, 1);
  StringArg(L, 2);
  return False(L);
}

// Takes the same arguments as setting the subject, so it reuses that handler.
int ScriptMailSetEmailText(lua_State* L) { return ScriptMailSetEmailSubject(L); }

int ScriptMailAddEmailRecipient(lua_State* L) {
  TruncatedArg(L, 1);
  TruncatedArg(L, 2);
  return False(L);
}

int ScriptMailAddEmailFileAttachment(lua_State* L) {
  TruncatedArg(L, 1);
  StringArg(L, 2);
  // Storage is marked in use and released straight away around no work, so the flag ends false.
  SetStorageInUse(true);
  SetStorageInUse(false);
  return False(L);
}

int ScriptMailCanBeSent(lua_State* L) {
  TruncatedArg(L, 1);
  return False(L);
}

int ScriptMailSendAllEmails(lua_State* L) { return PushZero(L); }

int ScriptMailCheckMailboxEmail(lua_State* L) {
  MailParseMailboxName(StringArg(L, 1));
  return Ignore(L);
}

int ScriptMailGetNumMailboxEmails(lua_State* L) {
  ReadMailboxQuery(L);
  return PushZero(L);
}

// The mailbox decides the shape of the answer: nil when unknown, an empty table otherwise.
int ScriptMailGetMailboxEmailIDs(lua_State* L) { return ReadMailboxQuery(L) >= 0 ? PushEmptyTable(L) : PushNil(L); }

int ScriptMailGetMailboxEmailSubject(lua_State* L) {
  MailParseMailboxName(StringArg(L, 1));
  TruncatedArg(L, 2);
  return PushText(L, String());
}

int ScriptMailGetMailboxEmailText(lua_State* L) { return ScriptMailGetMailboxEmailSubject(L); }

int ScriptMailGetMailboxEmailNumAttachments(lua_State* L) {
  MailParseMailboxName(StringArg(L, 1));
  TruncatedArg(L, 2);
  return PushZero(L);
}

int ScriptMailSaveMailboxEmailAttachmentAs(lua_State* L) {
  // The mailbox text is read before the other arguments, but parsed only inside the storage-in-use
  // bracket.
  const String mailbox = StringArg(L, 1);
  TruncatedArg(L, 2);
  TruncatedArg(L, 3);
  StringArg(L, 4);
  SetStorageInUse(true);
  MailParseMailboxName(mailbox);
  SetStorageInUse(false);
  return False(L);
}

int ScriptMailDeleteMailboxEmail(lua_State* L) {
  const String mailbox = StringArg(L, 1);
  TruncatedArg(L, 2);
  SetStorageInUse(true);
  MailParseMailboxName(mailbox);
  SetStorageInUse(false);
  return False(L);
}

} // namespace

void RegisterMailScriptFunctions() {
  // Static, so the entries stay valid after this function returns; MailInit maps to Kept, which
  // answers its own arguments.
  static ScriptFunctionRegistration sFunctions[] = {
      {"MailInit", Kept, "any... -> its arguments"},
      {"MailBeginSession", ScriptMailBeginSession, "none -> false"},
      {"MailEndSession", ScriptMailEndSession, "none -> false"},
      {"MailGetAllContactIDs", ScriptMailGetAllContactIDs, "none -> table (empty)"},
      {"MailGetContactName", ScriptMailGetContactName, "contact id: integer -> \"\""},
      {"MailGetContactProps", ScriptMailGetContactProps, "contact id: integer -> nil"},
      {"MailGetContactAddressType", ScriptMailGetContactAddressType, "contact id: integer -> nil"},
      {"MailCreateEmail", ScriptMailCreateEmail, "address type: text -> 0, or nil for an unknown type"},
      {"MailSetEmailSubject", ScriptMailSetEmailSubject, "e-mail id: integer, subject: text -> false"},
      {"MailSetEmailText", ScriptMailSetEmailText, "e-mail id: integer, text -> false"},
      {"MailAddEmailRecipient", ScriptMailAddEmailRecipient, "e-mail id: integer, contact id: integer -> false"},
      {"MailAddEmailFileAttachment", ScriptMailAddEmailFileAttachment, "e-mail id: integer, file name: text -> false"},
      {"MailCanBeSent", ScriptMailCanBeSent, "e-mail id: integer -> false"},
      {"MailSendAllEmails", ScriptMailSendAllEmails, "none -> 0"},
      {"MailCheckMailboxEmail", ScriptMailCheckMailboxEmail, "mailbox: text -> nothing"},
      {"MailGetNumMailboxEmails", ScriptMailGetNumMailboxEmails,
       "mailbox: text [, address type: text] [, flag: boolean] -> 0"},
      {"MailGetMailboxEmailIDs", ScriptMailGetMailboxEmailIDs,
       "mailbox: text [, address type: text] [, flag: boolean] -> table (empty), or nil for an unknown mailbox"},
      {"MailGetMailboxEmailSubject", ScriptMailGetMailboxEmailSubject, "mailbox: text, e-mail id: integer -> \"\""},
      {"MailGetMailboxEmailText", ScriptMailGetMailboxEmailText, "mailbox: text, e-mail id: integer -> \"\""},
      {"MailGetMailboxEmailNumAttachments", ScriptMailGetMailboxEmailNumAttachments,
       "mailbox: text, e-mail id: integer -> 0"},
      {"MailSaveMailboxEmailAttachmentAs", ScriptMailSaveMailboxEmailAttachmentAs,
       "mailbox: text, e-mail id: integer, attachment: integer, file name: text -> false"},
      {"MailDeleteMailboxEmail", ScriptMailDeleteMailboxEmail, "mailbox: text, e-mail id: integer -> false"},
  };
  // Registers every entry of the table under the mail binding area.
  RegisterScriptFunctions(ScriptBindingArea::eMail, sFunctions);
}
