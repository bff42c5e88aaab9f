// What the installer must never do, whatever its script or its log says: register an
// installation that failed, or change or remove a file it did not place. Every case compares
// the whole temporary home before and after.
#include "setup_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace setuptest {
namespace {

using platform::SettingsHive;

// Cases cut and extend this text by exact match: one inserts after "1=res\icon.png", another finds
// a section by its header line, and a third chooses the files to ship by whether "res\icon"
// occurs. Keep those spellings when changing it, or the edits land elsewhere or nowhere.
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

// One entry for each [CopyFile] line of kScript, keyed with a forward slash where the script has a
// backslash. The contents are short literals, so a replaced or altered file shows up by its text.
const std::map<std::string, std::string> kFiles = {{"Smra_En", "program"}, {"res/icon.png", "icon"}};

// Adds to the shared fixture the one destination that kScript leads to and a way to run the
// installer with scripted button presses.
class SafetyTest : public SetupTest {
protected:
    // Must agree with [Root] Name in kScript. It does not follow a destination typed into the
    // dialog.
    std::string Dest() const { return folders.programs + "/Seamora"; }
    // Runs the installer once with OK (then Cancel, should it wait for another folder).
    void InstallOnce(const std::function<void(setup::CSetup&)>& adjust)
    {
        auto s = NewSetup();
        // Counts the dialog's turns. The first sees 0, applies the adjustment and answers OK; the
        // next sees 1 and answers Cancel, so a refused folder is not confirmed again and again.
        int calls = 0;
        s->Run(dist + "/setup", "", [&](setup::CSetup& c) {
            if (calls++ > 0)
                return setup::IDCANCEL;
            // An empty std::function tests false, which is what lets callers pass nullptr when the
            // dialog needs no change.
            if (adjust)
                adjust(c);
            return setup::IDOK;
        });
    }
};

// Each case must end with the expected message, an unchanged home and no uninstall key. The home
// is listed after the case's own preparation, so the blocker, link or read-only folder it makes
// counts as part of the state to keep.
TEST_F(SafetyTest, AFailedInstallRegistersNothing)
{
    // A null script stands for one without a [Root] section, which the loop writes itself.
    struct Case {
        const char* what;
        std::function<std::string()> prepare; // returns the destination to type ("" keeps the script's)
        const char* script;
        const char* message; // the start of the last message shown
        bool needsNonRoot = false;
    };
    // The lambdas run later, inside the loop, because each case first empties the home; files made
    // while building this table would be lost. The 300-character name is over the 255-byte limit
    // that common Linux file systems set for a single name.
    const std::vector<Case> cases = {
        {"no [Root] section", [] { return std::string(); },
         nullptr, "This setup script names no folder to install to.", false},
        {"destination below a file", [this] { Put(home + "/blocker", "x"); return home + "/blocker/App"; },
         kScript, "Could not place the files in\n", false},
        {"destination outside home", [this] { return root + "/outside/App"; },
         kScript, "Cannot install into this folder:\n", false},
        {"destination through a link out of home",
         [this] {
             // The typed path lies below home by its text, yet it resolves to outside/App beside
             // home, so comparing prefixes alone would accept it.
             fs::create_directories(root + "/outside");
             fs::create_directory_symlink(root + "/outside", home + "/link");
             return home + "/link/App";
         },
         kScript, "Cannot install into this folder:\n", false},
        {"destination too long", [this] { return home + "/" + std::string(300, 'd'); },
         kScript, "Cannot install into this folder:\n", false},
        {"the uninstaller's place holds a user's file",
         [this] { Put(home + "/App/setup", "mine"); return home + "/App"; },
         kScript, "Could not place the files in\n", false},
        {"no file can be copied", [] { return std::string(); },
         "[Setup]\nName=Seamora\n[Root]\nName=App\n[Check]\nDesktop=2\n[Desktop]\nName=Seamora\nPath=Smra_En\n"
         "[CopyFile]\n0=missing.bin\n",
         "Could not place the files in\n", false},
        {"script text that is not UTF-8", [] { return std::string(); },
         "[Setup]\nName=Seamora\n[Root]\nName=App\n[Check]\nDesktop=2\n[Desktop]\nName=Sea\xff\xfemora\nPath=Smra_En\n"
         "[CopyFile]\n0=Smra_En\n",
         "This setup script is not UTF-8 text.", false},
        {"read-only destination",
         [this] {
             fs::create_directories(home + "/ro");
             // Read and execute let the owner list and enter the folder but not create App in it.
             fs::permissions(home + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
             return home + "/ro/App";
         },
         kScript, "Could not place the files in\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue; // permissions do not bind the superuser
        // The cases share one fixture, so each starts from an emptied home, and the store is
        // reloaded so that it does not carry keys over from the case before.
        fs::remove_all(home);
        fs::remove_all(dist);
        fs::create_directories(home);
        store->Reload();
        // The null test has to come first, since building a std::string from a null pointer is
        // undefined.
        if (c.script == nullptr)
            MakeDist("[Setup]\nName=Seamora\n[CopyFile]\n0=Smra_En\n[Desktop]\nName=Seamora\nPath=Smra_En\n"
                     "[Check]\nDesktop=2\n", kFiles);
        else
            MakeDist(c.script, std::string(c.script).find("res\\icon") != std::string::npos
                                   ? kFiles
                                   : std::map<std::string, std::string>{{"Smra_En", "program"}});
        // Runs after the home is emptied and before it is listed; in any other order its files
        // would be wiped or reported as changes.
        const std::string dest = c.prepare();
        const auto before = Snapshot();
        // A new fake drops the boxes of earlier cases, so the last box examined below belongs to
        // this run.
        ui = FakeUi();
        InstallOnce([&](setup::CSetup& s) {
            if (!dest.empty())
                s.Dialog()[setup::kDestination].text = dest;
        });
        // Stops here when no box was shown, because back() on an empty list is undefined.
        ASSERT_FALSE(ui.boxes.empty());
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The rest of the message is left open, as a folder message goes on after its line
        // break.
        EXPECT_EQ(ui.boxes.back().text.rfind(c.message, 0), 0u) << ui.boxes.back().text;
        EXPECT_EQ(Snapshot(), before);
        // This folder lies beside home, so it is checked on its own for the cases that aim there.
        EXPECT_FALSE(fs::exists(root + "/outside/App"));
        store->Reload();
        // Both names are tried: Seamora is the program's name in the scripts, App the last folder
        // of several destinations.
        EXPECT_FALSE(store->KeyExists(SettingsHive::LocalMachine, "Software\\Uninstall\\Seamora"));
        EXPECT_FALSE(store->KeyExists(SettingsHive::LocalMachine, "Software\\Uninstall\\App"));
        std::error_code ec;
        // Gives the owner full rights again so that a later cleanup can empty the folder. The
        // error code absorbs the failure in cases where there is no such folder; the overload
        // without it would throw.
        fs::permissions(home + "/ro", fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// [Del] Force makes a file writable before it goes, but only a file the uninstaller removes: a
// logged path outside home or a logged link keeps its target's mode.
TEST_F(SafetyTest, ForceChangesNoModeOfAFileItDoesNotRemove)
{
    MakeDist(kScript, kFiles);
    InstallOnce(nullptr);
    ASSERT_TRUE(fs::exists(Dest() + "/Smra_En"));
    const std::string secret = root + "/outside/secret.txt";
    const std::string notes = home + "/Documents/notes.txt";
    for (const std::string& f : {secret, notes}) {
        Put(f, "private");
        // Mode 0400 has no write bit, so a Force that reached the file would leave a visible
        // trace.
        fs::permissions(f, fs::perms::owner_read);
    }
    // Changing the mode through a symbolic link acts on its target. One link leads out of home and
    // the other to a file within it, so a test of the target's place alone would not cover both.
    fs::create_symlink(secret, Dest() + "/link.txt");
    fs::create_symlink(notes, Dest() + "/homelink.txt");
    setup::CIniCache ini;
    const std::string script = Dest() + "/Setup.ini";
    // The list holds entries 0 to Count-1, so the new ones start at n. With a Count of 2, the
    // three planted paths become entries 2, 3 and 4, and Count becomes 5.
    const int n = ini.ReadIniInt("CopiedFile", "Count", 0, script);
    const std::vector<std::string> planted = {secret, Dest() + "/link.txt", Dest() + "/homelink.txt"};
    for (std::size_t i = 0; i < planted.size(); ++i)
        ini.WriteIniString("CopiedFile", std::to_string(n + static_cast<int>(i)), planted[i], script);
    ini.WriteIniString("CopiedFile", "Count", std::to_string(n + static_cast<int>(planted.size())), script);
    ini.WriteIniString("Del", "Force", "1", script);
    FakeUi ui2;
    ASSERT_EQ(UninstallInstalled(ui2, Dest()), 0);
    for (const std::string& f : {secret, notes}) {
        EXPECT_EQ(Get(f), "private") << f;
        // Compares all the permission bits for equality, so a bit gained or lost fails, not just a
        // write bit.
        EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read) << f;
    }
    // Shows that the uninstall really ran; one that did nothing would pass the checks above.
    EXPECT_FALSE(fs::exists(Dest() + "/Smra_En"));
}

// A log edited after the installation: the uninstaller removes what the installation placed,
// unchanged, and nothing else, and changes nothing it does not remove. The whole home is listed
// before the installation and after the uninstall.
TEST_F(SafetyTest, ATamperedLogRemovesNothingElse)
{
    // An edit's value may hold {home}, {out} or {dest}, which are filled in per case. The flag
    // stands for a change to an installed file instead of to the log.
    struct Case {
        const char* what;
        // section/key=value written into the installed log; key "+" appends to a counted list.
        std::vector<std::pair<std::string, std::string>> edits;
        bool userChangesAFile = false;
    };
    // Several cases also log the user's folder as made by the installation, so that a file or
    // wildcard in it cannot be spared merely because its folder is missing from the log.
    const std::vector<Case> cases = {
        {"a logged user's file", {{"CopiedFile/+", "{home}/Documents/notes.txt"}}},
        {"a logged user's file and the folder logged as made",
         {{"MakedDirectory/+", "{home}/Documents"}, {"CopiedFile/+", "{home}/Documents/notes.txt"}}},
        {"an empty user's folder logged as made", {{"MakedDirectory/+", "{home}/Music"}}},
        {"the destination renamed to a folder holding a file called setup", {{"Root/Named", "{home}/bin"}}},
        {"a wildcard over a user's folder logged as made",
         {{"MakedDirectory/+", "{home}/Documents"}, {"Del/0", "!{home}/Documents/*.jpg"}}},
        {"a folder to remove that is the user's", {{"MakedDirectory/+", "{home}/Music"}, {"DirRemove/1", "!{home}/Music"}}},
        {"a command deleting a user's file",
         {{"MakedDirectory/+", "{home}/Documents"}, {"Go2/Erase0", "delfile;;!{home}/Documents/draft.txt"}}},
        {"a logged file outside home, with Force", {{"CopiedFile/+", "{out}/secret.txt"}, {"Del/Force", "1"}}},
        {"a logged link in the installation to a user's file, with Force",
         {{"CopiedFile/+", "{dest}/homelink.txt"}, {"Del/Force", "1"}}},
        {"a logged file of the installation that the user changed since", {}, true},
        {"leftovers scheduled for the next start",
         {{"CopiedFile/+", "{home}/Documents/notes.txt"}, {"MakedDirectory/+", "{home}/Documents"}, {"Del/Reboot", "1"}}},
    };
    // Replaces each word until none is left, so "!{home}/Music" becomes "!" followed by the real
    // path. A value that contained its own word would never let the loop end.
    auto fill = [&](std::string v) {
        const std::vector<std::pair<std::string, std::string>> words = {
            {"{home}", home}, {"{out}", root + "/outside"}, {"{dest}", Dest()}};
        for (const auto& [word, value] : words)
            for (std::size_t p; (p = v.find(word)) != std::string::npos;)
                v.replace(p, word.size(), value);
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::remove_all(dist);
        // Not under home, so it needs its own removal. The secret left from the last case is
        // read-only, and an ordinary user could not write it anew.
        fs::remove_all(root + "/outside");
        fs::create_directories(home);
        store->Reload();
        MakeDist(kScript, kFiles);
        // The user's files, some private.
        Put(root + "/outside/secret.txt", "secret");
        fs::permissions(root + "/outside/secret.txt", fs::perms::owner_read);
        Put(home + "/Documents/notes.txt", "notes");
        fs::permissions(home + "/Documents/notes.txt", fs::perms::owner_read);
        Put(home + "/Documents/photo.jpg", "photo");
        Put(home + "/Documents/draft.txt", "draft");
        Put(home + "/bin/setup", "my own setup");
        // Left empty on purpose: a plain folder removal would succeed on it, so only the
        // uninstaller's own check can keep it.
        fs::create_directories(home + "/Music");
        const auto before = Snapshot();

        ui = FakeUi();
        InstallOnce(nullptr);
        ASSERT_TRUE(fs::exists(Dest() + "/Smra_En"));
        // Made after the installation and in every case, though just one case logs it. It lies in
        // the installation's folder, which the final comparison leaves out.
        fs::create_symlink(home + "/Documents/notes.txt", Dest() + "/homelink.txt");
        if (c.userChangesAFile)
            Put(Dest() + "/res/icon.png", "my own icon");
        setup::CIniCache ini;
        const std::string script = Dest() + "/Setup.ini";
        for (const auto& [where, value] : c.edits) {
            // Only the part before the first slash is the section: "Go2/Erase0" gives Go2 and
            // Erase0.
            const std::string sec = where.substr(0, where.find('/'));
            std::string key = where.substr(where.find('/') + 1);
            if (key == "+") {
                // Count is read again for every edit, so several appends to one list get
                // successive numbers. A Count of 2 gives key "2" and a new Count of 3.
                const int n = ini.ReadIniInt(sec, "Count", 0, script);
                key = std::to_string(n);
                ini.WriteIniString(sec, "Count", std::to_string(n + 1), script);
            }
            ini.WriteIniString(sec, key, fill(value), script);
        }
        FakeUi ui2;
        ui2.answers = {setup::IDOK, setup::IDYES}; // the leftovers, then yes to the restart
        ASSERT_EQ(UninstallInstalled(ui2, Dest()), 0);
        EXPECT_FALSE(fs::exists(Dest() + "/Smra_En"));
        EXPECT_EQ(Get(root + "/outside/secret.txt"), "secret");
        for (const std::string& f : {root + "/outside/secret.txt", home + "/Documents/notes.txt"})
            EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read) << f;
        if (c.userChangesAFile) {
            EXPECT_EQ(Get(Dest() + "/res/icon.png"), "my own icon");
        }
        // The home as it was, but for the installation's folder that keeps the user's own files.
        auto after = Snapshot();
        for (auto it = after.begin(); it != after.end();) {
            // Drops the installation's folder with its contents, then its parents: "/h/Programs"
            // goes because "/h/Programs/" begins "/h/Programs/Seamora", while "/h/Prog" stays.
            // Only the later listing is filtered, so the earlier one must contain none of these
            // paths.
            const bool kept = it->first.rfind(Dest(), 0) == 0 || (Dest().rfind(it->first + "/", 0) == 0);
            // erase returns the following entry; advancing the erased iterator would be invalid.
            it = kept ? after.erase(it) : std::next(it);
        }
        EXPECT_EQ(after, before);
    }
}

// A version-up replaces an earlier file only when the earlier installation placed it and it is
// unchanged: a user's file that an edited log names stays, and so does the earlier installation.
TEST_F(SafetyTest, AVersionUpReplacesOnlyWhatTheRecordConfirms)
{
    MakeDist(kScript, kFiles);
    InstallOnce(nullptr);
    ASSERT_TRUE(fs::exists(Dest() + "/Smra_En"));
    // The user's own file, which the lines below add to the log as if it had been installed.
    Put(Dest() + "/mine.txt", "mine");
    setup::CIniCache ini;
    const std::string script = Dest() + "/Setup.ini";
    const int n = ini.ReadIniInt("CopiedFile", "Count", 0, script);
    ini.WriteIniString("CopiedFile", std::to_string(n), Dest() + "/mine.txt", script);
    ini.WriteIniString("CopiedFile", "Count", std::to_string(n + 1), script);
    fs::remove_all(dist);
    std::string next = kScript;
    // The searched line is 15 characters long with its line break, so the new entry falls directly
    // after it, still inside [CopyFile].
    next.insert(next.find("1=res\\icon.png\n") + 15, "2=mine.txt\n");
    MakeDist(next, {{"Smra_En", "program v2"}, {"res/icon.png", "icon"}, {"mine.txt", "theirs"}});
    // Listed after the log was edited, so the expected state is the earlier installation with the
    // edited log, not version 2.
    const auto before = Snapshot();
    ui = FakeUi();
    InstallOnce(nullptr);
    EXPECT_EQ(Get(Dest() + "/mine.txt"), "mine");
    EXPECT_EQ(Snapshot(), before) << "the failed version-up keeps the earlier installation whole";
    // The refusal must be reported once and must name the file that stood in the way.
    ASSERT_EQ(ui.errorLists.size(), 1u);
    EXPECT_NE(ui.errorLists[0].find(Dest() + "/mine.txt"), std::string::npos);
}

// A script that reaches for the user's files: each line alone is installed and uninstalled, and
// the whole home is listed before and after.
TEST_F(SafetyTest, AHostileScriptTouchesNothingOfTheUsers)
{
    // Every entry begins with a section header, which the merge below relies on. The added
    // [CopyFile] lines use number 2 because kScript already has 0 and 1.
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"a file copied over a user's file", "[CopyFile]\n2=%windrive%\\Documents\\notes.txt\n"},
        {"an unlogged copy over a user's file", "[CopyFile]\n2=!%windrive%\\Documents\\notes.txt\n"},
        {"a copy out through a parent folder", "[CopyFile]\n2=..\\..\\..\\Documents\\notes.txt\n"},
        {"a folder made where the user has one", "[MakeDirectory]\n1=%windrive%\\Music\n[DirRemove]\n1=!%windrive%\\Music\n"},
        {"a menu entry out of the menus", "[Menu1]\nName=\\..\\..\\..\\Documents\\notes\nPath=Smra_En\n"},
        {"a command deleting a user's file after install", "[Go2]\nMake0=delfile;;!%windrive%\\Documents\\draft.txt\n"},
        {"a command deleting a user's file at uninstall", "[Go2]\nErase0=delfile;;!%windrive%\\Documents\\draft.txt\n"},
        {"a wildcard over the user's pictures", "[Del]\n0=!%windrive%\\Documents\\*.jpg\nForce=1\n"},
    };
    for (const auto& [what, extra] : lines) {
        SCOPED_TRACE(what);
        fs::remove_all(home);
        fs::remove_all(dist);
        fs::create_directories(home);
        store->Reload();
        std::string script = kScript;
        // Sections given again are merged by hand: the first of two sections of a name wins.
        const std::string sec = extra.substr(0, extra.find('\n') + 1);
        // For "[Del]" the new lines go right after its header, ahead of ShowError. A section that
        // kScript lacks is appended whole, together with any second section that follows it.
        const std::size_t at = script.find(sec);
        if (at != std::string::npos)
            script.insert(at + sec.size(), extra.substr(sec.size()));
        else
            script += extra;
        MakeDist(script, kFiles);
        Put(home + "/Documents/notes.txt", "notes");
        Put(home + "/Documents/photo.jpg", "photo");
        Put(home + "/Documents/draft.txt", "draft");
        fs::create_directories(home + "/Music");
        // Present before the listing, so a run that needs this folder does not show up as a
        // difference.
        fs::create_directories(folders.trash);
        const auto before = Snapshot();
        ui = FakeUi();
        InstallOnce(nullptr);
        EXPECT_EQ(Get(home + "/Documents/notes.txt"), "notes");
        EXPECT_EQ(Get(home + "/Documents/draft.txt"), "draft");
        FakeUi ui2;
        // The result is not checked, since the line may have made the installation refuse; the
        // home alone decides.
        UninstallInstalled(ui2, Dest());
        EXPECT_EQ(Snapshot(), before);
    }
}

// With the record deleted, the log alone must not be enough to remove anything: the uninstall ends
// with 1, shows a single message and leaves every file in place.
TEST_F(SafetyTest, WithoutItsRecordTheInstallationStaysWhole)
{
    MakeDist(kScript, kFiles);
    InstallOnce(nullptr);
    ASSERT_TRUE(fs::exists(Dest() + "/Smra_En"));
    for (const auto& e : fs::directory_iterator(folders.state))
        if (e.path().filename().string().rfind("install-", 0) == 0)
            fs::remove(e.path());
    // Listed after the records are gone, so their absence is part of the expected state.
    const auto before = Snapshot();
    FakeUi ui2;
    EXPECT_EQ(UninstallInstalled(ui2, Dest()), 1) << "the uninstall word runs without a person: it ends with 1";
    ASSERT_EQ(ui2.boxes.size(), 1u);
    EXPECT_EQ(ui2.boxes[0].text.rfind("The record of this installation was not found:\n", 0), 0u) << ui2.boxes[0].text;
    EXPECT_EQ(Snapshot(), before);
}

// A run without a person ([Setup] Auto=1) that refuses its folder ends with its message and the
// exit code 1; it never waits for a choice nobody is there to make. A run that installs ends 0.
TEST_F(SafetyTest, AnUnattendedRunThatRefusesItsFolderEndsWithOne)
{
    // 5000 characters exceed the 4096-byte path limit on Linux. The other two climb with "..", one
    // from a plain name and one from a place the installer itself offers.
    const std::vector<std::pair<const char*, std::string>> names = {
        {"a name of 5000 characters", std::string(5000, 'N')},
        {"a name out of the home", "..\\..\\..\\elsewhere"},
        {"a name out of the home's places", "%programs%\\..\\..\\..\\elsewhere"},
    };
    for (const auto& [what, name] : names) {
        SCOPED_TRACE(what);
        fs::remove_all(home);
        fs::remove_all(dist);
        fs::create_directories(home);
        MakeDist("[Setup]\nName=Seamora\nAuto=1\n[Root]\nName=" + name + "\n[CopyFile]\n0=Smra_En\n", kFiles);
        const auto before = Snapshot();
        FakeUi fake;
        auto s = std::make_unique<setup::CSetup>(fake, folders, *store);
        // No dialog callback is passed, so there is nobody to answer; the run has to end by
        // itself.
        EXPECT_EQ(s->Run(dist + "/setup", ""), 1);
        ASSERT_EQ(fake.boxes.size(), 1u);
        EXPECT_EQ(fake.boxes[0].text.rfind("Cannot install into this folder:\n", 0), 0u);
        EXPECT_EQ(Snapshot(), before);
    }
    // The counterpart that must succeed. The home is not emptied again, as the last refusal was
    // just shown to leave it unchanged; only the distribution is replaced.
    fs::remove_all(dist);
    MakeDist("[Setup]\nName=Seamora\nAuto=1\n[Root]\nName=App\n[CopyFile]\n0=Smra_En\n", kFiles);
    FakeUi fake;
    auto s = std::make_unique<setup::CSetup>(fake, folders, *store);
    EXPECT_EQ(s->Run(dist + "/setup", ""), 0);
    EXPECT_TRUE(fs::exists(home + "/App/Smra_En"));
}

} // namespace
} // namespace setuptest
