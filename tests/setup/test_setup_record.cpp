// The installation's record: only a folder that the installation made (and that is still that
// folder) counts as its own, whatever lines the record or the pending list gain afterwards; a
// record in the earlier form still uninstalls; and two installations that share their desktop
// entries keep them while either of them is installed.
#include "setup_fixture.h"

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/core/setup_ini.h"

namespace setuptest {
namespace {

using platform::SettingsHive;

const char* const kScript =
    "[Setup]\nName=Seamora\n"
    "[Root]\nName=%programs%\\Seamora\n"
    "[Check]\nMenu=2\nDesktop=2\nExt=2\nStartup=0\nCopy=0\nDel=0\n"
    "[CopyFile]\n0=Smra_En\n1=res\\icon.png\n"
    "[Menu]\nName=Seamora\n"
    "[Menu0]\nName=Seamora\nPath=Smra_En\n"
    "[Desktop]\nName=Seamora\nPath=Smra_En\n"
    "[Ext0]\nExt=.fit\nKind=SeamoraPlan\nVerb=open\nCommand=\"\"Smra_En\" \"%1\"\"\n"
    "[Del]\nShowError=1\n";

const std::map<std::string, std::string> kFiles = {{"Smra_En", "program"}, {"res/icon.png", "icon"}};

class RecordTest : public SetupTest {
protected:
    std::string Dest(const std::string& name = "Seamora") const { return folders.programs + "/" + name; }
    void Install()
    {
        auto s = NewSetup();
        int calls = 0;
        s->Run(dist + "/setup", "", [&](setup::CSetup&) { return calls++ > 0 ? setup::IDCANCEL : setup::IDOK; });
    }
    // The record of the installation in a folder (there is one per installation).
    std::string RecordOf(const std::string& dest)
    {
        for (const auto& e : fs::directory_iterator(folders.state)) {
            const std::string f = e.path().string();
            if (e.path().filename().string().rfind("install-", 0) == 0 && Get(f).rfind("Root\t" + dest + "\n", 0) == 0)
                return f;
        }
        return std::string();
    }
    // The user's files: some private, a photo read-only, an empty folder of their own.
    void UsersFiles()
    {
        Put(home + "/Documents/notes.txt", "notes");
        fs::permissions(home + "/Documents/notes.txt", fs::perms::owner_read);
        Put(home + "/Documents/photo.jpg", "photo");
        fs::permissions(home + "/Documents/photo.jpg", fs::perms::owner_read);
        Put(home + "/Documents/draft.txt", "draft");
        fs::create_directories(home + "/Music");
    }
    // section/key=value edits of the installed log; key "+" appends to a counted list.
    void EditLog(const std::string& script, const std::vector<std::pair<std::string, std::string>>& edits)
    {
        setup::CIniCache ini;
        for (const auto& [where, value] : edits) {
            const std::string sec = where.substr(0, where.find('/'));
            std::string key = where.substr(where.find('/') + 1);
            if (key == "+") {
                const int n = ini.ReadIniInt(sec, "Count", 0, script);
                key = std::to_string(n);
                ini.WriteIniString(sec, "Count", std::to_string(n + 1), script);
            }
            ini.WriteIniString(sec, key, value, script);
        }
    }
    std::string Fill(std::string v) const
    {
        for (std::size_t p; (p = v.find("{home}")) != std::string::npos;)
            v.replace(p, 6, home);
        return v;
    }
    // Every path of the home but the installation's own folder (and its parents), with contents.
    std::map<std::string, std::string> UsersPart()
    {
        auto snap = Snapshot();
        for (auto it = snap.begin(); it != snap.end();) {
            const bool ours = it->first.rfind(Dest(), 0) == 0 || Dest().rfind(it->first + "/", 0) == 0;
            it = ours ? snap.erase(it) : std::next(it);
        }
        return snap;
    }
    void Fresh()
    {
        fs::remove_all(home);
        fs::remove_all(dist);
        fs::create_directories(home);
        store->Reload();
    }
};

// Lines added to the record (and to the log) after the installation: a folder of the user's that
// the record names as made is not the installation's, so nothing inside it is removed, made
// writable or taken away, and the folder itself stays.
TEST_F(RecordTest, AnEditedRecordRemovesNothingOfTheUsers)
{
    struct Case {
        const char* what;
        std::vector<std::string> recordLines;
        std::vector<std::pair<std::string, std::string>> logEdits;
    };
    const std::vector<Case> cases = {
        {"a folder line for ~/Documents; a [Del] wildcard there, with Force",
         {"D\t{home}/Documents"},
         {{"Del/0", "!{home}/Documents/*.jpg"}, {"Del/Force", "1"}}},
        {"a folder line for ~/Documents; a command deleting a file there",
         {"D\t{home}/Documents"},
         {{"Go2/Erase0", "delfile;;!{home}/Documents/draft.txt"}}},
        {"a folder line for ~/Documents; a logged file there, with Force",
         {"D\t{home}/Documents"},
         {{"CopiedFile/+", "{home}/Documents/notes.txt"}, {"Del/Force", "1"}}},
        {"a folder line for the user's empty ~/Music; the log lists it as made",
         {"D\t{home}/Music"},
         {{"MakedDirectory/+", "{home}/Music"}, {"DirRemove/1", "!{home}/Music"}}},
        {"a folder line with made-up marks for ~/Documents; a [Del] wildcard there",
         {"D\t1\t2\tb0.0\t{home}/Documents"},
         {{"Del/0", "!{home}/Documents/*.jpg"}}},
        {"a folder line for ~/Documents; leftovers left for the next start",
         {"D\t{home}/Documents"},
         {{"Del/0", "!{home}/Documents/*.jpg"}, {"Del/Reboot", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        MakeDist(kScript, kFiles);
        UsersFiles();
        const auto before = Snapshot();
        ui = FakeUi();
        Install();
        ASSERT_TRUE(fs::exists(Dest() + "/Smra_En"));
        const std::string record = RecordOf(Dest());
        ASSERT_FALSE(record.empty());
        std::string text = Get(record);
        for (const std::string& l : c.recordLines)
            text += Fill(l) + "\n";
        Put(record, text);
        std::vector<std::pair<std::string, std::string>> edits;
        for (const auto& [k, v] : c.logEdits)
            edits.emplace_back(k, Fill(v));
        EditLog(Dest() + "/Setup.ini", edits);
        FakeUi ui2;
        ui2.answers = {setup::IDOK, setup::IDYES}; // the leftovers, then yes to the restart
        ASSERT_EQ(UninstallInstalled(ui2, Dest()), 0);
        // A later start does what was left for it.
        auto next = NewSetup();
        next->Prepare(dist + "/setup", "reboot");
        EXPECT_FALSE(fs::exists(Dest() + "/Smra_En"));
        for (const char* f : {"/Documents/notes.txt", "/Documents/photo.jpg"})
            EXPECT_EQ(fs::status(home + f).permissions() & fs::perms::all, fs::perms::owner_read) << f;
        EXPECT_EQ(UsersPart(), before);
    }
}

// A folder the installation made, removed by the user and made again (with the user's photos):
// the name is the same, the folder is not, and the script's wildcard leaves it alone.
TEST_F(RecordTest, AFolderMadeAgainByTheUserIsNotTheInstallations)
{
    std::string script = kScript;
    script += "[MakeDirectory]\n1=%windrive%\\Pano\n";
    script.replace(script.find("[Del]\n"), 6, "[Del]\n0=%windrive%\\Pano\\*.jpg\n");
    MakeDist(script, kFiles);
    Install();
    ASSERT_TRUE(fs::is_directory(home + "/Pano"));
    ASSERT_TRUE(fs::remove(home + "/Pano"));
    // Another folder takes the old one's place first, so that the new one cannot reuse its number.
    fs::create_directories(home + "/spacer");
    fs::create_directories(home + "/Pano");
    Put(home + "/Pano/pano.jpg", "the user's panorama");
    FakeUi ui2;
    ASSERT_EQ(UninstallInstalled(ui2, Dest()), 0);
    EXPECT_EQ(Get(home + "/Pano/pano.jpg"), "the user's panorama");
    EXPECT_FALSE(fs::exists(Dest() + "/Smra_En"));

    // The folder as the installation left it goes with the installation (and its photos with it).
    Fresh();
    MakeDist(script, kFiles);
    Install();
    Put(home + "/Pano/made.jpg", "made by the program");
    FakeUi ui3;
    ASSERT_EQ(UninstallInstalled(ui3, Dest()), 0);
    EXPECT_FALSE(fs::exists(home + "/Pano"));
}

// The pending list is work for the next start: a line added to it by hand names nothing the
// installer removes or replaces, while the lines an uninstall left there are done.
TEST_F(RecordTest, ThePendingListDoesOnlyWhatARecordConfirms)
{
    std::string script = kScript;
    script.replace(script.find("ShowError=1"), 11, "ShowError=0\nReboot=1");
    MakeDist(script, kFiles);
    UsersFiles();
    Install();
    Put(Dest() + "/res/mine.txt", "the user's note in the installation");
    FakeUi ui2;
    ui2.answers = {setup::IDOK, setup::IDNO};
    ASSERT_EQ(UninstallInstalled(ui2, Dest()), 0);
    const std::string pending = folders.state + "/pending";
    ASSERT_TRUE(fs::exists(pending));
    ASSERT_TRUE(fs::exists(Dest() + "/setup"));
    std::string text = Get(pending);
    text += "D\t" + home + "/Documents/notes.txt\n";
    text += "R\t" + home + "/Documents/draft.txt\t" + home + "/Documents/notes.txt\n";
    text += "D\t" + home + "/Music\n";
    Put(pending, text);
    auto next = NewSetup();
    next->Prepare(dist + "/setup", "reboot");
    EXPECT_EQ(Get(home + "/Documents/notes.txt"), "notes");
    EXPECT_EQ(Get(home + "/Documents/draft.txt"), "draft");
    EXPECT_TRUE(fs::is_directory(home + "/Music"));
    // What the uninstall left is done: the uninstaller, its script and its record go.
    EXPECT_FALSE(fs::exists(Dest() + "/setup"));
    EXPECT_FALSE(fs::exists(Dest() + "/Setup.ini"));
    EXPECT_TRUE(RecordOf(Dest()).empty());
    EXPECT_EQ(Get(Dest() + "/res/mine.txt"), "the user's note in the installation");
    // Only the installation's folders that still hold the user's note wait on; the added lines
    // are gone from the list.
    std::istringstream left(Get(pending));
    for (std::string line; std::getline(left, line);)
        EXPECT_TRUE(line == "D\t" + Dest() + "/res" || line == "D\t" + Dest()) << line;
}

// A record the earlier version wrote (folder lines without their marks) still uninstalls the
// installation's files, without a message; the folders it names stay, as nothing shows they
// are the installation's.
TEST_F(RecordTest, ARecordOfTheEarlierFormStillUninstalls)
{
    MakeDist(kScript, kFiles);
    Install();
    const std::string record = RecordOf(Dest());
    ASSERT_FALSE(record.empty());
    std::string old;
    std::istringstream in(Get(record));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("D\t", 0) == 0)
            line = "D\t" + line.substr(line.find_last_of('\t') + 1);
        old += line + "\n";
    }
    Put(record, old);
    FakeUi ui2;
    ASSERT_EQ(UninstallInstalled(ui2, Dest()), 0);
    EXPECT_TRUE(ui2.boxes.empty()) << ui2.boxes.front().text;
    for (const char* f : {"/Smra_En", "/res/icon.png", "/setup", "/Setup.ini"})
        EXPECT_FALSE(fs::exists(Dest() + f)) << f;
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(folders.applications + "/Seamora/Seamora.desktop"));
    EXPECT_FALSE(fs::exists(folders.desktop + "/Seamora.desktop"));
}

// Where an entry's Exec line leads ("" when the entry is gone).
std::string ExecOf(const std::string& entry)
{
    const std::string text = SetupTest::Get(entry);
    const std::size_t p = text.find("\nExec=\"");
    if (p == std::string::npos)
        return std::string();
    return text.substr(p + 7, text.find('"', p + 7) - p - 7);
}

// Two installations of one program in two folders share the names of their menu entry, desktop
// shortcut and file kind. Uninstalling either keeps them for the other (leading to its program),
// and hands the folders and keys it made that the other still uses over to it; uninstalling the
// other then takes everything away.
TEST_F(RecordTest, TwoInstallationsKeepTheirSharedEntriesForEachOther)
{
    for (const std::string first : {"Seamora2", "Seamora"}) {
        SCOPED_TRACE("uninstalled first: " + first);
        Fresh();
        Put(folders.mimeApps, "[Default Applications]\ntext/plain=editor.desktop;\n");
        fs::create_directories(folders.trash);
        const auto before = Snapshot();
        MakeDist(kScript, kFiles);
        Install();
        fs::remove_all(dist);
        std::string second = kScript;
        second.replace(second.find("Name=%programs%\\Seamora"), 23, "Name=%programs%\\Seamora2");
        MakeDist(second, kFiles);
        Install();
        ASSERT_TRUE(fs::exists(Dest("Seamora2") + "/Smra_En"));
        ASSERT_TRUE(fs::exists(Dest("Seamora") + "/Smra_En"));
        const std::string other = first == "Seamora" ? "Seamora2" : "Seamora";

        FakeUi ui2;
        ASSERT_EQ(UninstallInstalled(ui2, Dest(first)), 0);
        EXPECT_FALSE(fs::exists(Dest(first) + "/Smra_En"));
        const std::string program = Dest(other) + "/Smra_En";
        EXPECT_EQ(ExecOf(folders.applications + "/Seamora/Seamora.desktop"), program);
        EXPECT_EQ(ExecOf(folders.desktop + "/Seamora.desktop"), program);
        EXPECT_EQ(ExecOf(folders.applications + "/seamora-seamoraplan-open.desktop"), program);
        EXPECT_TRUE(fs::exists(folders.mime + "/packages/seamora-seamoraplan.xml"));
        EXPECT_NE(Get(folders.mimeApps).find("application/x-seamoraplan=seamora-seamoraplan-open.desktop;"),
                  std::string::npos);
        store->Reload();
        EXPECT_EQ(store->GetString(SettingsHive::ClassesRoot, ".fit", "").value_or(""), "SeamoraPlan");
        EXPECT_EQ(store->GetString(SettingsHive::ClassesRoot, "SeamoraPlan\\shell\\open\\command", "").value_or(""),
                  "\"" + program + "\" \"%1\"");

        FakeUi ui3;
        ASSERT_EQ(UninstallInstalled(ui3, Dest(other)), 0);
        EXPECT_FALSE(fs::exists(folders.applications + "/Seamora/Seamora.desktop"));
        EXPECT_FALSE(fs::exists(folders.desktop + "/Seamora.desktop"));
        EXPECT_FALSE(fs::exists(folders.applications + "/seamora-seamoraplan-open.desktop"));
        EXPECT_FALSE(fs::exists(folders.mime + "/packages/seamora-seamoraplan.xml"));
        EXPECT_EQ(Get(folders.mimeApps), "[Default Applications]\ntext/plain=editor.desktop;\n");
        store->Reload();
        EXPECT_FALSE(store->KeyExists(SettingsHive::ClassesRoot, ".fit"));
        EXPECT_FALSE(store->KeyExists(SettingsHive::ClassesRoot, "SeamoraPlan"));
        // Taken back in either order, the two leave the home as it was.
        EXPECT_EQ(Snapshot(), before);
    }
}

} // namespace
} // namespace setuptest
