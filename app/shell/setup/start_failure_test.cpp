/*
 * Pins the texts a failed start shows to the user. One test runs start_message over a table of
 * reasons and steps, the other checks already_running_advice for a plain folder and for one whose
 * name needs escaping.
 */
#include "app/shell/setup/start_failure.h"

#include <gtest/gtest.h>

#include "core/base/text.h"

namespace vellicor::shell {
namespace {

TEST(StartMessage, TheReasonOpensTheTextAndTheStepFollowsIt) {
  // A first letter from a to z is raised, so the reasons that open with "/" or "<" come back
  // unchanged. The bytes FF and FE cannot occur in UTF-8, and each becomes U+FFFD, the bytes EF BF
  // BD. An empty step adds no blank line.
  const struct {
    std::string name;
    StartFailure failure;
    std::string details;
  } cases[] = {
      {"a reason alone",
       {"the data folder \"/srv/b\" is not a folder", ""},
       "The data folder \"/srv/b\" is not a folder"},
      {"a reason and a step",
       {"database error: /d/brain.sqlite belongs to another program; it was left as it is", "Move it."},
       "Database error: /d/brain.sqlite belongs to another program; it was left as it is\n\nMove it."},
      {"a reason that starts with a path",
       {"/d/brain.sqlite is a symbolic link to a missing file", ""},
       "/d/brain.sqlite is a symbolic link to a missing file"},
      {"bytes that are no UTF-8, as a path may hold",
       {"database error: /d/\xff/brain.sqlite belongs to another program", "Move \"/d/\xfe/brain.sqlite\"."},
       "Database error: /d/\xEF\xBF\xBD/brain.sqlite belongs to another program\n\nMove "
       "\"/d/\xEF\xBF\xBD/brain.sqlite\"."},
      {"markup and format characters are text", {"<b>%s</b> & more", ""}, "<b>%s</b> & more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StartMessage message = start_message(c.failure);
    // Title and headline are the same for every case, as they do not depend on the failure.
    EXPECT_EQ(message.title, "Brenmoor");
    EXPECT_EQ(message.headline, "Brenmoor could not start");
    EXPECT_EQ(message.details, c.details);
    // Checked beside the comparison, so a malformed expected text in the table could not pass
    // unnoticed.
    EXPECT_TRUE(is_valid_utf8(message.details));
  }
}

TEST(StartMessage, AnotherProgramOnTheFolderIsBrenmoorAlreadyRunningThere) {
  EXPECT_EQ(already_running_advice("/home/u/.local/share/dev.vellicor.desktop"),
            "Brenmoor is already running on the data folder \"/home/u/.local/share/dev.vellicor.desktop\". Use its "
            "window, or close it and start Brenmoor again.");
  // A folder name with a quote or a line break stays on one line, as the reason names it.
  EXPECT_EQ(already_running_advice("/srv/a\nb \"c\""),
            "Brenmoor is already running on the data folder \"/srv/a\\nb \\\"c\\\"\". Use its window, or close it and "
            "start Brenmoor again.");
}

}  // namespace
}  // namespace vellicor::shell
