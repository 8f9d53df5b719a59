// The mail functions' fixed answers on this platform, the storage bracket
// of the three that touch files, and the mail object shutdown reaches.
#include "../script/ScriptTestKit.h"
#include "core/PlatformHooks.h"
#include "online/KZGMail.h"
#include "online/MailScriptFunctions.h"
#include "script/ScriptFunctionRegistration.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Fixture that registers the mail script functions and replaces the platform's storage-in-use hook
// with a counter, so a test can check that every storage bracket opened by a mail function is
// closed again.
class MailFunctions : public scripttest::ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    RegisterMailScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eMail).mpFirst);
    // Each call counts once in mCalls; true raises mDepth and false lowers it, so one balanced
    // open and close adds 2 calls and leaves the depth unchanged.
    GetPlatformHooks().mSetStorageInUse = [this](bool inUse) { mDepth += inUse ? 1 : -1, ++mCalls; };
  }
  void TearDown() override {
    // The hook captures this, so it is cleared before teardown; otherwise a later storage call
    // would run into a fixture that no longer exists.
    GetPlatformHooks().mSetStorageInUse = nullptr;
    ScriptHostTest::TearDown();
  }
  int mDepth = 0;
  int mCalls = 0;
};

TEST_F(MailFunctions, AnswerThisPlatformsFixedValues) {
  // Each expression's results, described: "n:" the count, then each type
  // and value.
  Run("function describe(...) local t = {'n' .. select('#', ...)} "
      "for i = 1, select('#', ...) do local v = select(i, ...) "
      "if type(v) == 'table' then v = 'table#' .. #v end "
      "t[#t + 1] = tostring(v) end return table.concat(t, ' ') end");
  // Table results show as "table#" and their length; an empty string shows as nothing after the
  // count, so "n1 " means one empty string.
  const struct {
    const char* call;
    const char* described;
  } cases[] = {
      {"MailInit(1, 'a', nil, true)", "n4 1 a nil true"},
      {"MailInit()", "n0"},
      {"MailBeginSession()", "n1 false"},
      {"MailEndSession()", "n1 false"},
      {"MailGetAllContactIDs()", "n1 table#0"},
      {"MailGetContactName(3)", "n1 "},
      {"MailGetContactProps(3)", "n1 nil"},
      {"MailGetContactAddressType(3)", "n1 nil"},
      {"MailCreateEmail('PUBLIC_EMAIL')", "n1 0"},
      {"MailCreateEmail('console_app')", "n1 0"},
      {"MailCreateEmail('fax')", "n1 nil"},
      {"MailCreateEmail()", "n1 nil"},
      {"MailSetEmailSubject(0, 's')", "n1 false"},
      {"MailSetEmailText(0, 't')", "n1 false"},
      {"MailAddEmailRecipient(0, 1)", "n1 false"},
      {"MailAddEmailFileAttachment(0, 'f.txt')", "n1 false"},
      {"MailCanBeSent(0)", "n1 false"},
      {"MailSendAllEmails()", "n1 0"},
      {"MailCheckMailboxEmail('inbox')", "n0"},
      {"MailGetNumMailboxEmails('inbox')", "n1 0"},
      {"MailGetNumMailboxEmails('inbox', 'public_email')", "n1 0"},
      {"MailGetNumMailboxEmails('inbox', 'public_email', true)", "n1 0"},
      {"MailGetNumMailboxEmails('inbox', 'public_email', true, 4)", "n1 0"},
      {"MailGetMailboxEmailIDs('Outbox')", "n1 table#0"},
      {"MailGetMailboxEmailIDs('inbox', 'x', false)", "n1 table#0"},
      {"MailGetMailboxEmailIDs('spam')", "n1 nil"},
      {"MailGetMailboxEmailSubject('inbox', 1)", "n1 "},
      {"MailGetMailboxEmailText('inbox', 1)", "n1 "},
      {"MailGetMailboxEmailNumAttachments('inbox', 1)", "n1 0"},
      {"MailSaveMailboxEmailAttachmentAs('inbox', 1, 0, 'out.txt')", "n1 false"},
      {"MailDeleteMailboxEmail('inbox', 1)", "n1 false"},
  };
  // Wrapping each call in describe turns every result list into a single string, e.g. MailInit(1,
  // 'a', nil, true) must give back the four values it was passed.
  for (const auto& c : cases) EXPECT_EQ(Eval(std::string("describe(") + c.call + ")"), c.described) << c.call;
  // Attaching, saving and deleting each open and close the storage bracket.
  EXPECT_EQ(mCalls, 6);
  // Six calls are three functions times one open and one close each, and a depth of 0 shows that
  // every open had its close.
  EXPECT_EQ(mDepth, 0);
}

TEST(MailObject, IsOneStaticWin32ObjectWithFixedAnswers) {
  KZGMail* mail = KZGMail::GetPlatformMail();
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail, KZGMailWin32::GetInstance());
  EXPECT_FALSE(mail->BeginSession());
  EXPECT_EQ(mail->CreateEmail(eAddressPublicEmail), -1);
  // Starting at 7 shows the call writes the count, here 0.
  int count = 7;
  EXPECT_EQ(mail->GetMailboxEmailIDs(&count, eMailboxInbox, eAddressPublicEmail, false), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(mail->GetMailboxEmail(eMailboxInbox, 1), nullptr);
  // Starting with one id shows the call empties the set instead of only adding to it.
  Set<int> ids{5};
  mail->GetAllContactIDs(ids);
  EXPECT_TRUE(ids.empty());
  mail->Shutdown();
  KZGAuthoredEmailWin32 email(eAddressConsoleApp);
  EXPECT_TRUE(email.IsDraft());
  EXPECT_FALSE(email.CanBeSent());
  // Names match whatever their case, and "inbox" names a mailbox rather than an address type, so
  // it gives -1.
  EXPECT_EQ(MailParseMailboxName("OUTBOX"), eMailboxOutbox);
  EXPECT_EQ(MailParseAddressType("Console_Email"), eAddressConsoleEmail);
  EXPECT_EQ(MailParseAddressType("inbox"), -1);
}

} // namespace
