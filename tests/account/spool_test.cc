#include "account/spool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "support/folder_probe.h"
#include "support/temp_dir.h"

namespace nimbet {
namespace {

namespace fs = std::filesystem;

TEST(SpoolLiteral, EscapesWhatDoesNotPrintAndKeepsWhatDoes) {
  struct Case {
    std::string link;
    std::string line;
  };
  const Case cases[] = {
      {"nimlink://pair/ABCD2345", R"("nimlink://pair/ABCD2345")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'), R"("\x01\x1f\x7f\x00")"},
      {"\xff"
       "ok\xc3",
       R"("\xffok\xc3")"},                                            // bytes that are not UTF-8
      {"配对 码 é", "\"配对 码 é\""},                                 // printable, non-ASCII
      {"\U0001F600", "\"\U0001F600\""},                               // printable above U+FFFF
      {"\u00a0\u200b\u2028\ufeff", R"("\u00a0\u200b\u2028\ufeff")"},  // spaces and format characters
      {"\u0085\ue000", R"("\u0085\ue000")"},                          // a C1 control, private use
      {"\U000F0000\U000E0001", R"("\U000f0000\U000e0001")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoteSpoolLink(c.link), c.line) << c.line;
    EXPECT_EQ(unquoteSpoolLink(c.line), std::optional<std::string>(c.link)) << c.line;
  }
}

TEST(SpoolLiteral, ReadsOctalAndRefusesWhatIsNotOneLiteral) {
  EXPECT_EQ(unquoteSpoolLink(R"("\101\142\377")"), std::optional<std::string>("Ab\xff"));
  EXPECT_EQ(unquoteSpoolLink(R"("\u4e2d\U0001f600")"), std::optional<std::string>("中\U0001F600"));
  EXPECT_EQ(unquoteSpoolLink(R"("")"), std::optional<std::string>(""));
  for (const char* line : {"", "\"", "ABCD2345", "'ABCD2345'", R"("a"b")", R"("a\")", R"("\q")", R"("\x4")",
                           R"("\400")", R"("\12")", R"("\ud800")", R"("\U00110000")", "\"a\nb\"", R"( "a")"}) {
    EXPECT_EQ(unquoteSpoolLink(line), std::nullopt) << line;
  }
}

struct SpoolDir {
  TempDir dir;
  std::string path = dir.sub("import-spool.txt");
  std::vector<std::string> names() const { return topLevel(dir.path()); }
};

TEST(Spool, TwoAppendsAreTakenByOnePollInOrderAndTheFileIsGone) {
  SpoolDir s;
  const std::string quoted = R"(nimlink://pair/"odd"\name)";
  ASSERT_FALSE(appendSpool(s.path, {"nimlink://pair/AAAA2222"}));
  ASSERT_FALSE(appendSpool(s.path, {quoted, "nimlink://pair/BBBB3333"}));
  EXPECT_EQ(takeSpool(s.path),
            (std::vector<std::string>{"nimlink://pair/AAAA2222", quoted, "nimlink://pair/BBBB3333"}));
  EXPECT_TRUE(s.names().empty());  // neither the spool nor the file being read is left
  EXPECT_TRUE(takeSpool(s.path).empty());
}

TEST(Spool, NothingToAppendOrTakeTouchesNothing) {
  SpoolDir s;
  ASSERT_FALSE(appendSpool(s.path, {}));
  EXPECT_TRUE(takeSpool(s.path).empty());
  EXPECT_TRUE(s.names().empty());
}

TEST(Spool, MalformedLinesAreSkippedAndTheRestTaken) {
  SpoolDir s;
  const std::string longLine = "\"" + std::string(64 * 1024 + 10, 'x') + "\"\n";
  s.dir.write("import-spool.txt", "\"first\"\r\nABCD2345\n\"second\"\n\"unterminated\n\n\"last\"");
  EXPECT_EQ(takeSpool(s.path), (std::vector<std::string>{"first", "second", "last"}));
  // A last line ends in CR LF, in CR alone or in nothing: read the same.
  for (const std::string ending : {"\r\n", "\r", ""}) {
    s.dir.write("import-spool.txt", "\"first\"\r\n\"last\"" + ending);
    EXPECT_EQ(takeSpool(s.path), (std::vector<std::string>{"first", "last"})) << ending.size();
  }
  // A line over 64 KiB ends the reading; what came before it counts.
  s.dir.write("import-spool.txt", "\"before\"\n" + longLine + "\"after\"\n");
  EXPECT_EQ(takeSpool(s.path), (std::vector<std::string>{"before"}));
  EXPECT_TRUE(s.names().empty());
}

TEST(Spool, AnAppendWhileAPollReadsLandsInTheNextSpool) {
  SpoolDir s;
  ASSERT_FALSE(appendSpool(s.path, {"one"}));
  // The poll renames the spool first; a start appending afterwards makes a
  // fresh spool, which the next poll takes.
  const std::vector<std::string> first = takeSpool(s.path);
  ASSERT_FALSE(appendSpool(s.path, {"two"}));
  EXPECT_EQ(first, (std::vector<std::string>{"one"}));
  EXPECT_EQ(takeSpool(s.path), (std::vector<std::string>{"two"}));
}

TEST(Spool, ASpoolAWriterHoldsOpenIsTakenOnlyOnceClosed) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows refuses to rename a file that another handle holds";
#endif
  SpoolDir s;
  ASSERT_FALSE(appendSpool(s.path, {"one"}));
  {
    // A second start between its open and its write: the poll must not take
    // the file away, or the line it writes next would be deleted unread.
    Result<FilePtr> writer = openFileForAppend(pathFromUtf8(s.path));
    ASSERT_TRUE(writer.ok()) << writer.error().text();
    EXPECT_TRUE(takeSpool(s.path).empty());
    const std::string line = quoteSpoolLink("two") + "\n";
    ASSERT_EQ(std::fwrite(line.data(), 1, line.size(), writer->get()), line.size());
  }
  EXPECT_EQ(takeSpool(s.path), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(s.names().empty());
}

TEST(Spool, SpoolsLeftBehindMidReadAreTakenOldestFirst) {
  SpoolDir s;
  s.dir.write("import-spool.txt.processing-900", "\"second\"\n");
  s.dir.write("import-spool.txt.processing-1000", "\"third\"\n");
  s.dir.write("import-spool.txt.processing-10", "\"first\"\nnot quoted\n");
  ASSERT_FALSE(appendSpool(s.path, {"current"}));
  s.dir.write("other.txt.processing-1", "\"not ours\"\n");
  EXPECT_EQ(takeLeftoverSpools(s.path), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(s.names(), (std::vector<std::string>{"import-spool.txt", "other.txt.processing-1"}));
}

#ifndef _WIN32
TEST(Spool, TheSpoolIsTheUsersOwn) {
  SpoolDir s;
  ASSERT_FALSE(appendSpool(s.path, {"one"}));
  EXPECT_EQ(fs::status(s.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST(Spool, AnUnwritableSpoolIsAnError) {
  SpoolDir s;
  Error e = appendSpool(s.dir.sub("missing/import-spool.txt"), {"one"});
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.text().starts_with("open ")) << e.text();
}

TEST(Spool, OnlyPairLinksOfTheSchemeComeFromTheCommandLine) {
  TempDir dir;
  EXPECT_EQ(commandLineSpoolEntries({"ABCD2345", "  nimlink://pair/ABCD2345 ", "--quiet", "https://x/pair/ABCD2345",
                                     "nimlink://pair/EFGH6789"},
                                    dir.path())
                .entries,
            (std::vector<std::string>{"nimlink://pair/ABCD2345", "nimlink://pair/EFGH6789"}));
  EXPECT_TRUE(commandLineSpoolEntries({}, dir.path()).entries.empty());
}

TEST(Spool, AStartForALinkTakesTheLinkAlone) {
  // What a launcher that does not escape quotes makes of
  // nimlink://pair/X" "<path>: the link, then a path of the link's own.
  TempDir dir;
  dir.write("x.petpack", "zip bytes");
  for (const std::string first : {"nimlink://pair/ABCD2345", " NIMLINK://pair/ABCD2345", "nimlink:bogus"}) {
    const CommandLineHandOver handed =
        commandLineSpoolEntries({first, dir.sub("x.petpack"), "\\\\host@SSL\\DavWWWRoot\\x.petpack"}, dir.path());
    EXPECT_EQ(handed.entries, first == "nimlink:bogus" ? std::vector<std::string>{}
                                                      : std::vector<std::string>{std::string(trimSpace(first))})
        << first;
    EXPECT_TRUE(handed.remotePacks.empty()) << first;
  }
  // Packs opened from Explorer still come through, with a link after them.
  EXPECT_EQ(commandLineSpoolEntries({dir.sub("x.petpack"), "nimlink://pair/ABCD2345"}, dir.path()).entries,
            (std::vector<std::string>{dir.sub("x.petpack"), "nimlink://pair/ABCD2345"}));
}

TEST(Spool, PacksOnOtherComputersAreRefusedWithoutBeingAskedFor) {
  TempDir dir;
  const std::vector<std::string> remote = {"\\\\host\\share\\x.petpack", "//host/share/x.petpack",
                                           "\\\\host@SSL\\DavWWWRoot\\x.petpack", "\\\\host@8080\\d\\x.PETPACK",
                                           "\\/host/share/x.petpack"};
  const CommandLineHandOver handed = commandLineSpoolEntries(remote, dir.path());
  EXPECT_TRUE(handed.entries.empty());
  EXPECT_EQ(handed.remotePacks, remote);
  for (const std::string& path : remote) {
    EXPECT_TRUE(isRemotePath(path)) << path;
    EXPECT_FALSE(isPetPackPath(path)) << path;  // a spool line naming one is no pack either
  }
  EXPECT_EQ(remotePacksText({remote[0]}), "不能打开其他电脑上的宠物包，请先把它复制到这台电脑：\n" + remote[0]);
}

// The running system's path syntax decides what is absolute: a case may be a
// pet pack path on Windows, elsewhere, both or neither.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(SpoolEntries, APetPackPathIsAnAbsolutePathToAPetpackAndNeverALink) {
  struct Case {
    std::string text;
    bool onWindows;
    bool elsewhere;
  };
  const Case cases[] = {
      {"C:\\Users\\u\\小团子.petpack", true, false},
      {"c:/Users/u/x.PETPACK", true, false},
      {"\\\\server\\share\\x.PetPack", false, false},  // on another computer
      {"\\\\server\\x.petpack", false, false},
      {"//server/share/x.petpack", false, false},
      {"/home/u/小团子.petpack", false, true},
      {"/home/u/x.PETPACK", false, true},
      // Not absolute: relative to a folder or to a drive's current folder.
      {"x.petpack", false, false},
      {"sub\\x.petpack", false, false},
      {"C:x.petpack", false, false},
      {"\\x.petpack", false, false},
      // Not a pack: the extension is the end of the file name.
      {"C:\\a\\x.petpack.zip", false, false},
      {"/a/x.petpack.zip", false, false},
      {"C:\\a\\x.petpack ", false, false},
      {"/a/x.petpack ", false, false},
      {"C:\\a.petpack\\x", false, false},
      {"/a.petpack/x", false, false},
      {"", false, false},
      // Pair links, streams, devices and verbatim paths.
      {"nimlink://pair/ABCD2345", false, false},
      {"nimlink://pair/C:/x.petpack", false, false},
      {"C:\\a\\x.petpack:evil", false, false},
      {"C:\\a\\x:y.petpack", false, false},
      {"/a/x:y.petpack", false, false},
      {"\\\\?\\C:\\x.petpack", false, false},
      {"\\\\.\\C:\\x.petpack", false, false},
      {"//./pipe/x.petpack", false, false},
      // What no Windows file name holds, control characters, broken UTF-8.
      {"C:\\a\\x*.petpack", false, false},
      {"/a/x?.petpack", false, false},
      {"/a/<x>.petpack", false, false},
      {"/a/x|y.petpack", false, false},
      {"/a/\"x\".petpack", false, false},
      {"/a/x\n.petpack", false, false},
      {"/a/x\t.petpack", false, false},
      {"/a/\xff.petpack", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPetPackPath(c.text), kWindows ? c.onWindows : c.elsewhere) << c.text;
  }
}

TEST(SpoolEntries, APathIsSpooledAsAQuotedLineLikeALinkAndReadBackExactly) {
  SpoolDir s;
  const std::string path = "C:\\Users\\u\\下载\\小团子 (1).petpack";
  ASSERT_FALSE(appendSpool(s.path, {"nimlink://pair/ABCD2345", path}));
  EXPECT_EQ(readOrMissing(s.path), "\"nimlink://pair/ABCD2345\"\n\"C:\\\\Users\\\\u\\\\下载\\\\小团子 (1).petpack\"\n");
  EXPECT_EQ(takeSpool(s.path), (std::vector<std::string>{"nimlink://pair/ABCD2345", path}));
}

TEST(SpoolEntries, OnlyExistingPetPackFilesAreNamed) {
  TempDir dir;
  dir.write("a.petpack", "zip bytes");
  dir.write("b.txt", "text");
  fs::create_directories(pathFromUtf8(dir.sub("folder.petpack")));
  EXPECT_TRUE(namesPetPackFile(dir.sub("a.petpack")));
  EXPECT_FALSE(namesPetPackFile(dir.sub("b.txt")));
  EXPECT_FALSE(namesPetPackFile(dir.sub("folder.petpack")));
  EXPECT_FALSE(namesPetPackFile(dir.sub("missing.petpack")));
}

TEST(SpoolEntries, ASecondStartHandsOverLinksAndPackFilesMadeAbsoluteInOrder) {
  TempDir dir;
  dir.write("a.petpack", "zip bytes");
  dir.write("sub/b.PETPACK", "zip bytes");
  dir.write("c.txt", "text");
  fs::create_directories(pathFromUtf8(dir.sub("folder.petpack")));
  const auto inDir = [&](std::string_view name) {
    return utf8Path((pathFromUtf8(dir.path()) / pathFromUtf8(name)).lexically_normal());
  };
  EXPECT_EQ(
      commandLineSpoolEntries({"a.petpack", "nimlink://pair/ABCD2345", "sub/../sub/b.PETPACK", dir.sub("a.petpack"),
                               "missing.petpack", "c.txt", "folder.petpack", "--quiet", " nimlink://pair/EFGH6789"},
                              dir.path())
          .entries,
      (std::vector<std::string>{inDir("a.petpack"), "nimlink://pair/ABCD2345", inDir("sub/b.PETPACK"),
                                dir.sub("a.petpack"), "nimlink://pair/EFGH6789"}));
  // What is handed over is what the reader takes for pack paths.
  for (const std::string& entry : commandLineSpoolEntries({"a.petpack"}, dir.path()).entries) {
    EXPECT_TRUE(isPetPackPath(entry)) << entry;
  }
}

}  // namespace
}  // namespace nimbet
