// The import's failures told apart by their kind: input that is not of its form (exit 1)
// against a call that failed (exit 2), from a source's bytes and from a nodelist, and the
// failure that is none.
#include "import/failure.h"

#include <string>

#include <gtest/gtest.h>

#include "import/nodelist.h"
#include "import/stream.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

TEST(ImportFailureTest, NotOfFormAndFailedCallsByKind) {
  testing_support::TempDir dir;
  dir.Write("plain", "any bytes\n");
  dir.Write("damaged.gz", std::string("\x1F\x8B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10));
  dir.Write("cut.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  dir.Write("NODELIST.001", ";A comment and no node\r\n");
  const struct {
    const char* name;
    bool nodelist;  // read as a nodelist, else opened as a source's bytes
    StatusCode kind;
  } cases[] = {
      {"plain", false, StatusCode::kOk},
      {"damaged.gz", false, StatusCode::kNotOfForm},
      {"cut.gz", false, StatusCode::kEndedEarly},  // a cut file is a read that failed
      {"missing", false, StatusCode::kNotFound},
      {"NODELIST.001", true, StatusCode::kNotOfForm},
      {"damaged.gz", true, StatusCode::kNotOfForm},
      {"missing", true, StatusCode::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.nodelist ? " as a nodelist" : ""));
    const std::string path = dir.PathOf(c.name);
    ImportFailure failure;
    bool read = false;
    if (c.nodelist) {
      Nodelists lists;
      read = lists.Add(path, TextCharsets(), &failure);
    } else {
      SourceBytes bytes;
      read = OpenSourceBytes(path, &bytes, &failure, kScratchLimit);
      if (read) CloseSourceBytes(&bytes);
    }
    EXPECT_EQ(read, c.kind == StatusCode::kOk) << failure.message;
    EXPECT_EQ(failure.status.code(), c.kind) << failure.message;
    EXPECT_EQ(failure.NotOfForm(), c.kind == StatusCode::kNotOfForm);
    EXPECT_EQ(failure.path, read ? std::string() : path);
  }
}

TEST(ImportFailureTest, SettersAndClear) {
  ImportFailure failure;
  EXPECT_TRUE(failure.status.ok());
  EXPECT_FALSE(failure.NotOfForm());  // no failure is not bad input

  EXPECT_FALSE(failure.NotOfForm("log", "log:3: an address part is above 65535", 3));
  EXPECT_TRUE(failure.NotOfForm());
  EXPECT_EQ(failure.status.code(), StatusCode::kNotOfForm);
  EXPECT_EQ(failure.line, 3);

  EXPECT_FALSE(failure.CannotRead("log", Status::Of(StatusCode::kIoError, "read", 0, "gone")));
  EXPECT_FALSE(failure.NotOfForm());
  EXPECT_EQ(failure.status.code(), StatusCode::kIoError);
  EXPECT_EQ(failure.message, "cannot read log: gone");
  EXPECT_EQ(failure.line, 0);

  failure.NotOfForm("log", "bad");
  failure.Clear();
  EXPECT_TRUE(failure.status.ok());
  EXPECT_FALSE(failure.NotOfForm());
  EXPECT_TRUE(failure.message.empty());
}

}  // namespace
}  // namespace klov
