// The installer's run: start, the main dialog's modes, the order of the install and uninstall
// steps, and the end of a run.
#include "setup/core/setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

// Drives one run of the setup program, from finding the script beside it to the last question and
// the clean-up. Run() calls Prepare(), which copies the script into a run folder, then
// OpenMainDialog(), which turns that copy into dialog state, then Ok() or Cancel() until m_ended
// is set, and EndRun() last. The steps share state through the script copy (Read and Write), the
// dialog m_dlg and m_runState: 0 at the start, 1 for an installed copy, 2 after a finished
// uninstall, 3 after a finished install. Install() and Uninstall() set 2 or 3 as their last act,
// so a run that stops early is told apart from one that did its work.
extern char** environ;

namespace setup {

namespace fs = std::filesystem;

// An id without an entry answers false, and the lookup adds none, so asking about a control cannot
// bring it into being.
bool MainDialog::Checked(int id) const
{
    const auto it = controls.find(id);
    return it != controls.end() && it->second.checked;
}

bool MainDialog::Shown(int id) const
{
    const auto it = controls.find(id);
    return it != controls.end() && it->second.shown;
}

bool SetupUi::StartProgram(const std::vector<std::string>& argv, const std::string& workDir)
{
    if (argv.empty())
        return false;
    // The array borrows the characters of argv's strings, so argv has to stay unchanged until the
    // spawn call returns. The closing null pointer is what marks the end of the list for the new
    // program.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The program gets a session of its own, so it is not tied to the terminal or process group of
    // setup and may outlive it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawnp looks a name without a slash up in PATH. The result tells whether the program
    // could be started, not how it ended; nothing here waits for it.
    const int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
}

// Unlike StartProgram() this takes argv[0] as a path, without a PATH search, and blocks until the
// program ends. It returns the exit code 0 to 255, or -1 when the program could not start, was
// ended by a signal or ran too long.
int SetupUi::RunAndWait(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    // The windows stay drawn while it runs.
    for (int i = 0; i < 1200; ++i) {
        int status = 0;
        // WNOHANG makes this a poll: 0 means still running, so the loop goes on. With 1200 rounds
        // of 50 ms the program has about 60 seconds, plus the time spent in Pause(), before it is
        // killed and collected.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        Pause(0);
        ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Binary mode keeps line ends as they are in the file. When the file cannot be opened, text is
// left untouched, which ReadMeText() and Prepare() count on; an empty file is a success with empty
// text.
bool ReadFileText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& text)
{
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the target in one step. Up to that point the old file is untouched.
    const std::string tmp = path + ".stu-write";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    // fclose comes first in the condition so that the file is closed even when writing failed. Its
    // own result counts too, because a full disk may be reported as late as that. On failure the
    // temporary file is removed and the target keeps its old text.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

CSetup::CSetup(SetupUi& ui, SetupFolders folders, platform::CSettingsStore& store)
    : m_ui(ui), m_folders(std::move(folders)), m_store(store)
{
}

// Also covers runs that leave before EndRun(), such as the reboot question or a failed Prepare().
// After EndRun() m_runFolder is empty and the folder is not removed a second time.
CSetup::~CSetup()
{
    m_ini.FreeIniCache();
    RollBack();
    if (!m_runFolder.empty()) {
        std::error_code ec;
        fs::remove_all(m_runFolder, ec);
    }
}

std::string CSetup::Read(const std::string& sec, const std::string& key, const std::string& dflt)
{
    // Read whole: a path that does not fit a path buffer is refused where it is used, never cut.
    return m_ini.ReadIniString(sec, key, dflt, m_script, kNumberBuffer);
}

int CSetup::ReadInt(const std::string& sec, const std::string& key, int dflt)
{
    return m_ini.ReadIniInt(sec, key, dflt, m_script);
}

// Writes go to the run's copy of the script. Later steps of the same run read them back through
// Read() and ReadInt(), which is how the dialog passes choices on to Install().
void CSetup::Write(const std::string& sec, const std::string& key, const std::string& value)
{
    m_ini.WriteIniString(sec, key, value, m_script);
}

std::string CSetup::Title() { return Read("Setup", "Name"); }

void CSetup::Status(const std::string& text)
{
    m_dlg[kLabel].text = text;
    m_ui.DialogChanged();
}

// Takes one control away and tells the UI at once, so during a run the dialog empties as the steps
// are done. Other changes made to m_dlg just before are shown by the same call.
void CSetup::Hide(int id, int pauseMs)
{
    m_dlg[id].shown = false;
    m_ui.DialogChanged();
    if (pauseMs > 0)
        m_ui.Pause(pauseMs);
}

int CSetup::Box(const std::string& text, Buttons b, Icon i, const std::string& title, bool defaultNo)
{
    return m_ui.MessageBox(text, title.empty() ? Title() : title, b, i, defaultNo);
}

// A file of a folder whose name matches without regard to case; the name as given when none does.
std::string CSetup::ExistingCase(const std::string& path)
{
    std::error_code ec;
    if (fs::exists(path, ec))
        return path;
    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    // Just the last part of the path is matched loosely; the folder must exist as spelled. If the
    // folder cannot be read, the error code ends the loop at once and the path comes back as
    // given.
    for (const auto& e : fs::directory_iterator(folder.empty() ? "." : folder, ec))
        if (EqualNoCase(e.path().filename().string(), name))
            return e.path().string();
    return path;
}

// Returns 0 when the run can go on, 1 when it cannot. m_script has to be set before any Read() or
// Write(), so nothing above that point may use them.
int CSetup::Prepare(const std::string& selfPath, const std::string& commandLine)
{
    std::error_code ec;
    const fs::path self = fs::absolute(selfPath, ec);
    if (ec || selfPath.empty())
        return 1;
    m_selfPath = self.lexically_normal().string();
    m_sourceFolder = FolderOf(m_selfPath);
    m_distScript = ExistingCase(AppendPath(m_sourceFolder, "Setup.ini"));

    // Work left for the next start is done now.
    ApplyPending();

    // The script beside the program is never written: the run works on a copy in a folder of
    // its own, where this run's error log lives too.
    std::string tmpl = AppendPath(m_folders.temp, "STUXXXXXX");
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer with
    // its own terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        return 1;
    m_runFolder = buf.data();
    m_script = AppendPath(m_runFolder, "Setup.ini");
    m_errorLog = AppendPath(m_runFolder, "%error.lst");
    std::string text;
    // The result is not looked at: without a script beside the program, text stays empty and the
    // run works on an empty copy.
    ReadFileText(m_distScript, text);
    if (!WriteFileAtomic(m_script, text))
        return 1;
    // Read-only: a medium mounted so, a script nobody may write, or one this user may not write.
    struct stat st {};
    struct statvfs sv {};
    // One of the four signs is enough. The test of the mode bits is needed beside access(),
    // because access() grants root writing even to a file whose write bits are all off.
    m_readOnlyCopy = ::access(m_distScript.c_str(), W_OK) != 0 || ::access(m_sourceFolder.c_str(), W_OK) != 0 ||
                     (::stat(m_distScript.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) ||
                     (::statvfs(m_sourceFolder.c_str(), &sv) == 0 && (sv.f_flag & ST_RDONLY) != 0);
    if (m_readOnlyCopy)
        Write("CopyFile", "Self", "");

    m_runState = 0;
    m_readmeSelector = -1;
    m_uninstallFlag = commandLine == "uninstall";
    m_rebootMode = commandLine == "reboot";
    return 0;
}

void CSetup::RebootQuestion()
{
    // Reached with the command line "reboot", where no dialog is opened. A yes does the waiting
    // work through ApplyPending().
    m_ui.Pause(5000);
    m_ini.FreeIniCache();
    const int a = Box(Tx("Some files will be enabled\nafter reboot.\n\nReboot now?",
                         "いくつかのファイルは\n再起動後に有効になります\n\n今すぐ再起動しますか？"),
                      Buttons::YesNo, Icon::Question);
    if (a == IDYES)
        ApplyPending();
}

// Finds the folder to install to. An uninstall entry of the same name wins and sets versionUp;
// otherwise Root/Name is translated from its Windows form. An empty result means no usable folder,
// which Install() refuses.
std::string CSetup::DestinationFromScript(bool* versionUp)
{
    *versionUp = false;
    const std::string rootName = Read("Root", "Name");
    std::string last = rootName;
    const std::size_t bs = last.find_last_of("\\/");
    if (bs != std::string::npos)
        last = last.substr(bs + 1);
    // The entry is looked up by the last part of the name: "%programs%\Acme\Tool" asks for
    // Software\Uninstall\Tool.
    if (!last.empty()) {
        const auto cmd = m_store.GetString(platform::SettingsHive::LocalMachine, "Software\\Uninstall\\" + last,
                                           "UninstallString");
        if (cmd && !cmd->empty()) {
            // The folder is cut out of the command: "/home/u/Tool/Setup" with a leading quote
            // loses everything from the last slash, then the quote, which leaves /home/u/Tool. If
            // PathAllowed() turns it down, the entry is ignored and the script's own name decides.
            std::string d = *cmd;
            const std::size_t cut = d.find_last_of('/');
            if (cut != std::string::npos)
                d = d.substr(0, cut);
            if (!d.empty() && d[0] == '"')
                d.erase(0, 1);
            if (PathAllowed(d, m_folders)) {
                *versionUp = true;
                return d;
            }
        }
    }
    struct Word { const char* word; std::string folder; };
    const Word words[] = {{"%system%", m_folders.system}, {"%desktop%", m_folders.desktop},
                          {"%windows%", m_folders.windows}, {"%programs%", m_folders.programs},
                          {"%windrive%", m_folders.home}};
    std::string dest;
    bool done = false;
    for (const Word& w : words) {
        const std::string word = w.word;
        // The words are compared without regard to case, and the first match ends the search. What
        // follows the word is mapped apart and put below that word's folder.
        if (rootName.size() >= word.size() && EqualNoCase(rootName.substr(0, word.size()), word)) {
            dest = AppendPath(w.folder, MapScriptPath(rootName.substr(word.size()), m_folders).value_or(""));
            done = true;
            break;
        }
    }
    // The length test keeps substr(4) within the string; a name of exactly four characters leaves
    // an empty rest.
    if (!done && rootName.size() >= 4 && rootName.compare(0, 2, "%$") == 0) {
        dest = AppendPath(m_folders.home, MapScriptPath(rootName.substr(4), m_folders).value_or(""));
        done = true;
    }
    if (!done) {
        std::string v = rootName;
        // A name without a drive is taken as lying on C:, so "Tool" becomes "C:\Tool" before it is
        // mapped. For an unlisted word the closing percent sign turns into a separator:
        // "%abc%Tool" becomes "C:\%abc\Tool". A name such as "D:\Tool" goes to the mapping as it
        // is.
        if (v.find(':') == std::string::npos || (!v.empty() && v[0] == '%')) {
            if (!v.empty() && v[0] == '%') {
                const std::size_t close = v.find('%', 1);
                if (close != std::string::npos)
                    v[close] = '\\';
            }
            v = "C:\\" + v;
        }
        dest = MapScriptPath(v, m_folders).value_or("");
    }
    // Trailing slashes would make NameOf() and FolderOf() see an empty last part. The size test
    // keeps a lone "/" whole.
    while (dest.size() > 1 && dest.back() == '/')
        dest.pop_back();
    return dest;
}

// Fills m_dlg from the script and settles which of three runs this is: an installed copy
// (m_runState 1), a version up over an earlier installation, or a fresh install. Order matters
// here: the kind of run decides the readme selector, which FindReadMe() needs, and the option
// boxes, which the layout counts.
void CSetup::OpenMainDialog()
{
    m_dlg = MainDialog();
    const bool ja = UseJapanese();
    auto cap = [&](int id, const char* en, const char* jp) { m_dlg[id].text = ja ? jp : en; };
    cap(kLabel, "&Folder to install...", "(&F)インストール先");
    cap(kBoxMenu, "&Menu", "(&M)メニューに登録");
    cap(kBoxShortcut, "Short&Cut", "(&C)ショートカットを作成");
    cap(kBoxStartup, "&Startup", "(&S)スタートアップに登録");
    cap(kBoxQuickLaunch, "&QuickLaunch", "(&Q)クイック起動に登録");
    cap(kBoxExt, "&Associate ext.", "(&E)関連付けを行う");
    cap(kBoxSendTo, "Send &To", "(&T)「送る」に登録する");
    cap(kBoxCopy, "Co&py", "(&P)コピー");
    cap(kBoxDelete, "&Delete after...", "(&D)終了後に削除");
    cap(kOk, "OK", "実行");
    cap(kCancel, "Cancel", "中止");
    cap(kReadme, "Readme", "説明を読む");
    cap(kBrowse, "...", "...");
    cap(kMenuBrowse, "...", "...");
    m_dlg[kIconPlace];
    m_dlg.title = Read("Setup", "Name", "Install");

    bool versionUp = false;
    // Must come before Root/Name is cut to its last part below, since the folder words and parent
    // folders are read from the full name. After the cut the name serves ChooseDestination() as
    // the folder name to append.
    const std::string dest = DestinationFromScript(&versionUp);
    m_versionUp = versionUp;
    const std::string rootName = Read("Root", "Name");
    const std::size_t bs = rootName.find_last_of("\\/");
    if (bs != std::string::npos)
        Write("Root", "Name", rootName.substr(bs + 1));
    m_dlg[kDestination].text = dest;
    ::setenv("RootName", dest.c_str(), 1);
    // From here on a non-empty m_earlierScript means that a script file really lies in the
    // destination, so later steps need no test of their own.
    m_earlierScript = ExistingCase(AppendPath(dest, "Setup.ini"));
    std::error_code ec;
    if (!fs::is_regular_file(m_earlierScript, ec))
        m_earlierScript.clear();

    // A script with a count of copied files belongs to an installed copy, so the dialog offers
    // uninstalling. Install() tests the same count and copies nothing in that case.
    const bool installed = ReadInt("CopiedFile", "Count") != 0;
    if (installed) {
        m_runState = 1;
        Write("Check", "Copy", "1");
        Write("Check", "Del", "0");
        m_dlg[kBrowse].shown = false;
        m_dlg[kInstallerName].shown = false;
        m_readmeSelector = -3;
        m_dlg[kLabel].text = Tx("Installed", "インストール済です．");
        m_dlg[kDestination].enabled = true;
        m_dlg.destinationReadOnly = true;
        // Turns off the script's unattended mode, which is read again further down. Without this,
        // starting the installed copy would run at once instead of showing the dialog; the
        // "uninstall" command line has its own way to do that.
        Write("Setup", "Auto", "0");
    } else if (versionUp) {
        m_dlg[kLabel].text = Tx("&Folder to version up", "(&F)バージョンアップ先");
        m_readmeSelector = -2;
        m_dlg.destinationReadOnly = true;
        m_dlg[kBrowse].shown = false;
    }
    if (!installed) {
        const std::string self = Read("CopyFile", "Self");
        m_dlg[kInstallerName].text = self.empty() ? Tx("Installer", "インストーラー") : self;
    }

    // Readme button.
    const int readmeDone = ReadInt("Readme", "Done");
    // Done 0 hides the button, 2 also opens the readme by itself, and other values just show the
    // button. Unattended and uninstall runs do not open it.
    if (!FindReadMe() || readmeDone == 0)
        m_dlg[kReadme].shown = false;
    else if (readmeDone == 2 && ReadInt("Setup", "Auto") == 0 && !m_uninstallFlag)
        m_dlg.openReadme = true;
    // Done was read before it is changed here, so a script with Done 2 still opens its readme in
    // agreement mode although the button goes.
    if (ReadInt("Go", "Agree") != 0) {
        Write("Readme", "Done", "1");
        m_dlg[kReadme].shown = false;
    }

    // Option boxes.
    struct Row { int id; const char* key; };
    const Row rows[] = {{kBoxMenu, "Menu"}, {kBoxShortcut, "Desktop"}, {kBoxStartup, "Startup"},
                        {kBoxQuickLaunch, "QLaunch"}, {kBoxExt, "Ext"}, {kBoxSendTo, "Send"},
                        {kBoxCopy, "Copy"}, {kBoxDelete, "Del"}};
    int hiddenRows = 0;
    bool copyHidden = false, delHidden = false;
    for (const Row& r : rows) {
        int v = ReadInt("Check", r.key);
        // In a version up the earlier script decides how a visible box starts: an old value below
        // 2, or none, gives 1 (clear), a higher one gives 2 (checked). Hidden boxes, with 0 or 3
        // and above, keep what the new script says.
        if (versionUp && (v == 1 || v == 2) && !m_earlierScript.empty()) {
            const int old = m_ini.ReadIniInt("Check", r.key, 0, m_earlierScript);
            v = old < 2 ? 1 : 2;
        }
        if (r.id == kBoxQuickLaunch && !fs::is_directory(m_folders.quickLaunch, ec))
            v = 0;
        if (r.id == kBoxSendTo && !fs::is_directory(m_folders.sendTo, ec))
            v = 0;
        if ((r.id == kBoxCopy || r.id == kBoxDelete) && m_readOnlyCopy)
            v = 0;
        // The value holds two facts: 0 is hidden and clear, 1 shown and clear, 2 shown and
        // checked, 3 or more hidden but checked. Install() looks at the check alone, so a hidden
        // checked box still has its step done.
        ControlState& c = m_dlg[r.id];
        c.shown = v == 1 || v == 2;
        c.checked = v >= 2;
        if (r.id == kBoxCopy && installed) {
            // The installed copy's first row: "Uninstall" in place of the menu box.
            c.shown = true;
            c.checked = ReadInt("Del", "Auto") == 0 && ReadInt("Del", "Checked") != 0;
            c.text = Tx("Uninstall", "アンインストール");
            c.rowsUp = 0;
            continue;
        }
        if (r.id == kBoxCopy)
            copyHidden = !c.shown;
        else if (r.id == kBoxDelete)
            delHidden = !c.shown;
        else if (!c.shown)
            ++hiddenRows;
        else
            c.rowsUp = hiddenRows;
    }
    if (installed)
        m_dlg[kBoxDelete].shown = false;
    m_dlg[kMenuBrowse].shown = m_dlg.Checked(kBoxMenu) && m_dlg.Shown(kBoxMenu) && !Read("Menu", "Name").empty();
    // Carries the menu folder of the earlier installation into this one: Install() moves
    // Menu/Change to Menu/Named, so the shortcuts stay where they were unless ChooseMenuFolder()
    // writes another folder.
    if (versionUp && !m_earlierScript.empty())
        Write("Menu", "Change", m_ini.ReadIniString("Menu", "Named", "", m_earlierScript));

    // Layout: hidden rows close up, limited as the dialog's template allows.
    int limit = installed ? 5 : 3;
    int extra = 0;
    if (!installed) {
        if (copyHidden)
            ++extra;
        if (delHidden)
            ++extra;
        m_dlg[kBoxCopy].rowsUp = hiddenRows;
        m_dlg[kBoxDelete].rowsUp = hiddenRows + (copyHidden ? 1 : 0);
        m_dlg[kInstallerName].rowsUp = hiddenRows + extra;
        if (copyHidden)
            m_dlg[kInstallerName].shown = false;
    }
    // With four option rows hidden, the delete box hidden and the copy box shown, this gives
    // min(4, 3) + 1 = 4. When the installer's name is hidden too, at least 6 rows go, so an
    // installed copy comes out at 6 whatever its hidden rows.
    int shrink = std::min(hiddenRows, limit) + extra;
    if (!m_dlg.Shown(kInstallerName))
        shrink = std::max(shrink, 6);
    m_dlg.shrinkRows = shrink;

    // The command line "uninstall" checks the box and posts OK, so Ok() goes to Uninstall() with
    // nobody pressing a button. For a script that is not installed the word starts nothing.
    if (m_uninstallFlag && installed) {
        m_dlg[kBoxCopy].checked = true;
        m_dlg.postOk = true;
    }
    // While "Uninstall" is checked the other options have no say, as Uninstall() takes everything
    // back regardless of them.
    if (installed && m_dlg.Checked(kBoxCopy))
        for (int id : {kBoxMenu, kBoxShortcut, kBoxStartup, kBoxQuickLaunch, kBoxExt, kBoxSendTo, kMenuBrowse})
            m_dlg[id].enabled = false;
    if (ReadInt("Setup", "Auto") != 0) {
        for (int id : {kOk, kCancel, kReadme, kIconPlace, kBrowse})
            m_dlg[id].shown = false;
        m_dlg.openReadme = false;
        m_dlg.postOk = true;
    }

    // A program of the distribution that wants to know how setup was started.
    const std::string mode = installed ? "Uninstall" : versionUp ? "VersionUp" : "Install";
    std::string firstGo;
    // The folders still to be searched are kept on a stack instead of recursing. Names with a
    // leading dot are passed over, and the first match ends both loops; with several matches the
    // folder order decides.
    std::vector<fs::path> stack{fs::path(m_sourceFolder)};
    while (!stack.empty() && firstGo.empty()) {
        const fs::path dir = stack.back();
        stack.pop_back();
        std::error_code e2;
        fs::directory_iterator it(dir, e2);
        if (e2) {
            Box(Tx("Could not look through this folder:\n", "このフォルダを調べられませんでした：\n") + dir.string(),
                Buttons::Ok, Icon::Exclamation);
            continue;
        }
        for (const auto& e : it) {
            const std::string name = e.path().filename().string();
            if (!name.empty() && name[0] == '.')
                continue;
            if (e.is_symlink(e2))
                continue; // the search stays inside the distribution
            if (e.is_directory(e2))
                stack.push_back(e.path());
            else if (EqualNoCase(name, "FirstGo") || EqualNoCase(name, "FirstGo.exe")) {
                firstGo = e.path().string();
                break;
            }
        }
    }
    if (!firstGo.empty())
        m_ui.StartProgram({firstGo, mode}, FolderOf(firstGo));
}

void CSetup::ChooseDestination(const std::string& folder)
{
    if (m_dlg.destinationReadOnly || folder.empty())
        return;
    const std::string name = Read("Root", "Name");
    std::string d = folder;
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    // The program's folder name is added unless the chosen folder already bears it. With the name
    // Tool, /home/u/apps/ becomes /home/u/apps/Tool, while /home/u/apps/Tool stays, so choosing
    // twice does not nest the folders.
    if (!name.empty() && NameOf(d) != name)
        d = AppendPath(d, name);
    m_dlg[kDestination].text = d;
    m_ui.DialogChanged();
}

void CSetup::ChooseMenuFolder(const std::string& folder)
{
    const std::string name = Read("Menu", "Name");
    if (name.empty() || folder.empty())
        return;
    std::string d = folder;
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    if (NameOf(d) != name)
        d = AppendPath(d, name);
    // The choice waits in Menu/Change and becomes Menu/Named once Install() is past its checks.
    // Cancel() and the early ends clear it.
    Write("Menu", "Change", d);
}

// The earlier installation's menu folder goes before the one in this script. A folder that is gone
// falls back to the applications folder, so browsing starts at an existing place when either name
// is valid.
std::string CSetup::MenuBrowseStart()
{
    std::string named;
    if (!m_earlierScript.empty())
        named = m_ini.ReadIniString("Menu", "Named", "", m_earlierScript);
    if (named.empty())
        named = Read("Menu", "Named");
    std::error_code ec;
    return !named.empty() && fs::is_directory(named, ec) ? named : m_folders.applications;
}

// An installed copy with "Uninstall" unchecked also goes to Install(), which then skips the
// copying and does the system setup again with the boxes as they stand. Waiting leaves the dialog
// open for another try.
RunResult CSetup::Ok()
{
    RunResult r = m_runState == 1 && m_dlg.Checked(kBoxCopy) ? Uninstall() : Install();
    if (m_dlg.postOk) {
        // Nobody is there to choose another folder or to try again: a run that would wait for a
        // choice ends, and a run that ended without its work ends with 1.
        if (r == RunResult::Waiting) {
            Write("Menu", "Change", "");
            m_ended = true;
            r = RunResult::Ended;
        }
        if (m_runState != 2 && m_runState != 3)
            m_unattendedFailed = true;
    }
    return r;
}

void CSetup::Cancel()
{
    Write("Menu", "Change", "");
    m_ended = true;
    if (m_dlg.postOk && m_runState != 2 && m_runState != 3)
        m_unattendedFailed = true;
}

namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool ValidUtf8(const std::string& s)
{
    // Each round takes one character: the lead byte gives the number n of bytes to follow and the
    // top bits of the code point. E3 81 82 gives 3, then C1 hex, then U+3042.
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = 0;
        uint32_t cp = 0;
        // The lead bytes C0 and C1 fall through to the refusal, as they could start just overlong
        // forms, and so do F5 and above, which lie beyond U+10FFFF.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the last byte needed. A text ending in E3 81 has it equal to the
        // size and is refused, which also keeps the loop below inside the string.
        if (i + n >= s.size())
            return false;
        for (int k = 1; k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // What the lead byte cannot show is caught here: E0 80 80 gives 0 in three bytes
        // (overlong), ED A0 80 gives the surrogate D800, and F4 90 80 80 gives 110000 hex, past
        // the end.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace

// The checks come first and leave the disk alone; a return of Waiting is possible just among them.
// Once the buttons are hidden the run goes on to Ended, either by a message or by reaching
// m_runState 3.
RunResult CSetup::Install()
{
    const std::string saved = m_dlg[kLabel].text;
    // The script's texts end up in desktop entries and file-kind descriptions, which must be
    // UTF-8: a script in another encoding is refused before anything is written.
    std::string scriptText;
    ReadFileText(m_script, scriptText);
    if (!ValidUtf8(scriptText)) {
        Box(Tx("This setup script is not UTF-8 text.\n\nNothing was installed.",
               "このセットアップの設定ファイルは UTF-8 ではありません．\n\nインストールは行いません"),
            Buttons::Ok, Icon::Stop);
        m_ended = true;
        return RunResult::Ended;
    }
    // A script without a folder to install to would spill its files into the home folder, and a
    // folder outside the places the installer may write is refused before anything is written.
    if (Read("Root", "Name").empty()) {
        Box(Tx("This setup script names no folder to install to.\n\nNothing was installed.",
               "このセットアップにはインストール先がありません．\n\nインストールは行いません"),
            Buttons::Ok, Icon::Stop);
        m_ended = true;
        return RunResult::Ended;
    }
    const std::string dest = Destination();
    if (dest.empty() || !PathAllowed(dest, m_folders)) {
        Box(Tx("Cannot install into this folder:\n", "このフォルダにはインストールできません：\n") + dest,
            Buttons::Ok, Icon::Stop);
        // In a version up or an installed copy the user cannot change the folder, so waiting for
        // another choice would be of no use and the run ends.
        if (m_dlg.destinationReadOnly) {
            m_ended = true;
            return RunResult::Ended;
        }
        return RunResult::Waiting;
    }
    Status(Tx("Checking free space...", "空き容量を調べています．"));
    // IDABORT ends the run, IDRETRY returns to the dialog with its former label, and other answers
    // go on to install.
    const int space = CheckFreeSpace();
    if (space == IDABORT) {
        Write("Menu", "Change", "");
        m_ended = true;
        return RunResult::Ended;
    }
    if (space == IDRETRY) {
        Status(saved);
        return RunResult::Waiting;
    }
    for (int id : {kOk, kCancel, kReadme, kMenuBrowse, kBrowse})
        m_dlg[id].shown = false;
    // The new version has no menu entry, so the menu folder the earlier one made is taken away.
    // NoUninstall in the script prevents that.
    if (ReadInt("Setup", "NoUninstall") == 0 && ReadInt("Check", "Menu") == 0 && !m_earlierScript.empty())
        RemoveMenuFolder(m_earlierScript);
    // The order of these two lines matters: clearing Change first would lose the chosen menu
    // folder, which the shortcuts and the next version up take from Named.
    Write("Menu", "Named", Read("Menu", "Change"));
    Write("Menu", "Change", "");
    for (int id : {kDestination, kBoxMenu, kBoxShortcut, kBoxStartup, kBoxQuickLaunch, kBoxExt, kBoxSendTo,
                   kInstallerName, kBoxCopy, kBoxDelete})
        m_dlg[id].enabled = false;
    m_ui.DialogChanged();
    if (ReadInt("CopiedFile", "Count") == 0) {
        Status(Tx("Copying files...", "ファイルをコピーしています．"));
        const int copied = CopyFiles();
        if (copied == 0) {
            Box(Tx("Aborted by user.\r\n\r\nStop install too.", "指示により中断しました\r\n\r\nインストールは行いません"),
                Buttons::Ok, Icon::Stop, Tx("Copy files", "ファイルコピー"));
            m_ended = true;
            return RunResult::Ended;
        }
        if (copied == kCopyFailed) {
            // Nothing is registered for files that are not there.
            Box(Tx("Could not place the files in\n", "次のフォルダにファイルを置けませんでした\n") + dest +
                    Tx("\n\nNothing was installed.", "\n\nインストールは行いません"),
                Buttons::Ok, Icon::Stop, Tx("Copy files", "ファイルコピー"));
            m_ended = true;
            return RunResult::Ended;
        }
    }
    Hide(kDestination);
    Status(Tx("System setup...", "システムの設定をしています．"));
    // The settings store's folder, when this installation is the first to write it, is logged
    // so that it goes again with the installation.
    MakeFoldersLogged(m_store.Folder().string());
    // These steps are called with false for an unchecked box too, the same call Uninstall() makes.
    // Each control is hidden after its step, which shows the progress.
    MakeMenuShortcuts(m_dlg.Checked(kBoxMenu));
    Hide(kBoxMenu);
    MakePlaceShortcut(m_dlg.Checked(kBoxShortcut), "Desktop");
    Hide(kBoxShortcut);
    MakePlaceShortcut(m_dlg.Checked(kBoxStartup), "Startup");
    Hide(kBoxStartup);
    MakePlaceShortcut(m_dlg.Checked(kBoxQuickLaunch), "QLaunch");
    Hide(kBoxQuickLaunch);
    SetAssociations(m_dlg.Checked(kBoxExt));
    Hide(kBoxExt);
    MakeSendToShortcuts(m_dlg.Checked(kBoxSendTo));
    Hide(kBoxSendTo);
    WriteUninstallEntry();
    ApplyRegEntries(true);
    // The installation's record lives in the installer's state folder, made (and logged) before
    // the script with its logs is placed.
    MakeFoldersLogged(m_folders.state);
    InstallUninstaller();
    WriteRecord();
    // These two are just marked; the Hide() that follows tells the UI about all three together.
    m_dlg[kBoxCopy].shown = false;
    m_dlg[kBoxDelete].shown = false;
    Hide(kInstallerName);
    RunAfterInstall();
    RunCommandList("Make");
    Status(Tx("Completed.", "終了しました．"));
    m_ui.Pause(1000);
    // Set after the last step, because Ok() takes a value other than 2 or 3 as a failed unattended
    // run and EndRun() chooses its reboot key by it.
    m_runState = 3;
    m_ended = true;
    return RunResult::Ended;
}

RunResult CSetup::Uninstall()
{
    // Without its record nothing of the installation can be told from the user's files: it is
    // left whole rather than taken back by halves.
    LoadRecord();
    if (m_installRoot.empty()) {
        std::error_code ec;
        Box(Tx("The record of this installation was not found:\n", "このインストールの記録が見つかりません：\n") +
                RecordFile(FolderOf(fs::weakly_canonical(m_selfPath, ec).string())) +
                Tx("\n\nNothing was uninstalled.", "\n\nアンインストールは行いません"),
            Buttons::Ok, Icon::Stop);
        m_ended = true;
        return RunResult::Ended;
    }
    for (int id : {kOk, kCancel, kReadme, kMenuBrowse, kBrowse})
        m_dlg[id].shown = false;
    Status(Tx("Unsetup system...", "システムの設定を削除しています．"));
    // The script's own erase commands run before the files are deleted, so they can still use what
    // was installed.
    RunCommandList("Erase");
    MakeMenuShortcuts(false);
    Hide(kBoxMenu);
    MakePlaceShortcut(false, "Desktop");
    Hide(kBoxShortcut);
    MakePlaceShortcut(false, "Startup");
    Hide(kBoxStartup);
    MakePlaceShortcut(false, "QLaunch");
    Hide(kBoxQuickLaunch);
    SetAssociations(false);
    RemoveRegistryKeys();
    Hide(kBoxExt);
    MakeSendToShortcuts(false);
    Hide(kBoxSendTo);
    ApplyRegEntries(false);
    HandOverKeys();
    // Has to follow the steps that take keys out of the store, since it leaves the store alone
    // while a key or value remains.
    RemoveEmptyStore();
    Status(Tx("Deleting files...", "ファイルを削除しています．"));
    DeleteInstalledFiles();
    Hide(kDestination);
    const std::string left = ListLeftovers();
    if (m_leftovers) {
        // What waits for the next start keeps the uninstaller and its script (and the record
        // that lets them finish) until then; they go at that start too, then the folder.
        std::error_code ec;
        const std::string self = fs::weakly_canonical(m_selfPath, ec).string();
        // The record is loaded again and m_installRoot tested anew, because the deletion has run
        // since the first load. Without a record, or when the program's own path could not be
        // resolved, nothing more is scheduled.
        LoadRecord();
        if (!m_installRoot.empty() && !ec) {
            ScheduleRenameAtReboot(self, std::string());
            ScheduleRenameAtReboot(m_distScript, std::string());
            ScheduleRenameAtReboot(RecordFile(FolderOf(self)), std::string());
            ScheduleRenameAtReboot(FolderOf(self), std::string());
        }
    }
    // Leftovers that are merely undeletable are shown when the script sets Del/ShowError; those
    // waiting for the next start are shown regardless.
    if (!left.empty() && (ReadInt("Del", "ShowError") != 0 || m_leftovers)) {
        const std::string head = m_leftovers
                                     ? Tx("These will delete after reboot.\n\n", "次のものは再起動後に削除されます．\n\n")
                                     : Tx("Could not delete these...\n\n", "次のものは削除されませんでした．\n\n");
        Box(head + left, Buttons::Ok, Icon::Exclamation, Tx("Delete files and folders", "ファイル・フォルダの削除"));
    }
    Status(Tx("Uninstall completed.", "アンインストールは終了しました"));
    m_ui.Pause(1000);
    m_runState = 2;
    m_ended = true;
    return RunResult::Ended;
}

void CSetup::RemoveEmptyStore()
{
    // The settings store holds nothing once the installation's keys are gone: its files go, and
    // its folder with the other folders the installation made.
    using platform::SettingsHive;
    // Reading the store afresh makes the test below go by what is stored now. One key or value in
    // one hive keeps the files of all hives, which is why the test is a loop of its own before the
    // first unlink.
    m_store.Reload();
    for (int h = 0; h < static_cast<int>(SettingsHive::Count); ++h) {
        const auto hive = static_cast<SettingsHive>(h);
        if (!m_store.SubKeys(hive, "").empty() || !m_store.ValueNames(hive, "").empty())
            return;
    }
    for (int h = 0; h < static_cast<int>(SettingsHive::Count); ++h) {
        const std::string f = m_store.HiveFile(static_cast<SettingsHive>(h)).string();
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link or a folder in the place of a hive
        // file is left alone.
        if (PathAllowed(f, m_folders) && ::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(f.c_str());
    }
}

void CSetup::EndRun()
{
    // The title and the reboot keys are read while the script is still there: SelfDelete() and the
    // removal of the run folder come later. Box() would read the title again, so the questions
    // here go straight to the UI.
    const std::string title = Title();
    int restartKey = 0;
    if (m_runState == 2) {
        restartKey = ReadInt("Reboot", "Uninstall");
        if (!m_leftovers) {
            m_ini.FreeIniCache();
            SelfDelete();
        } else {
            // Keeps the second question below from asking the same thing again when the script
            // also sets Reboot/Uninstall.
            m_restartAsked = true;
            const int a = m_ui.MessageBox(Tx("Some files will delete\nafter reboot.\n\nReboot now?",
                                             "いくつかのファイルは\n再起動後に削除されます\n\n今すぐ再起動しますか？"),
                                          title, Buttons::YesNo, Icon::Question);
            if (a == IDYES)
                ApplyPending();
        }
    } else if (m_runState == 3) {
        restartKey = ReadInt("Reboot", "Install");
    }
    m_ini.FreeIniCache();
    if (restartKey != 0 && !m_restartAsked && !m_rebootChild) {
        const int a = m_ui.MessageBox(Tx("Your system need reboot.\n\nReboot now?",
                                         "再起動する必要があります\n\n今すぐ再起動しますか？"),
                                      title, Buttons::YesNo, Icon::Question);
        if (a == IDYES)
            ApplyPending();
    }
    std::error_code ec;
    if (!m_runFolder.empty())
        fs::remove_all(m_runFolder, ec);
    // Tells the destructor that the folder is already dealt with.
    m_runFolder.clear();
}

// dialogHook stands for the dialog: it gets this object and returns the id of the button pressed.
// Without a hook an unattended run answers OK, and others count as cancelled, so the loop cannot
// wait for a user who is not there. Failures of Prepare() are returned as they are; otherwise
// ExitCode() gives the result.
int CSetup::Run(const std::string& selfPath, const std::string& commandLine,
                const std::function<int(CSetup&)>& dialogHook)
{
    if (commandLine.compare(0, 6, "remove") == 0)
        return 0; // the program removes itself at the end of an uninstall; nothing waits here
    const int rc = Prepare(selfPath, commandLine);
    if (rc != 0)
        return rc;
    if (m_rebootMode) {
        RebootQuestion();
        return 0;
    }
    OpenMainDialog();
    while (!m_ended) {
        int answer = IDCANCEL;
        if (dialogHook)
            answer = dialogHook(*this);
        else if (m_dlg.postOk)
            answer = IDOK;
        if (answer == IDOK) {
            if (Ok() == RunResult::Waiting && !dialogHook)
                Cancel();
        } else {
            Cancel();
        }
    }
    EndRun();
    return ExitCode();
}

// Readme.

bool CSetup::FindReadMe()
{
    const std::string file = Read("Readme", "File");
    if (file.empty())
        return false;
    if (EqualNoCase(file, "ReadMe.Special")) {
        for (const std::string& l : ReadMePageLines()) {
            if (l.size() > 5 && EqualNoCase(l.substr(0, 4), "page")) {
                // The word follows "page" and one separator: "page,versionup" gives "versionup"
                // and so -2, "page,2" gives 2. The words are matched by their beginning, so text
                // after them does no harm.
                const std::string sel = l.substr(5);
                int n = 0;
                if (EqualNoCase(sel.substr(0, std::min<std::size_t>(sel.size(), 7)), "install"))
                    n = -1;
                else if (EqualNoCase(sel.substr(0, std::min<std::size_t>(sel.size(), 9)), "versionup"))
                    n = -2;
                else if (EqualNoCase(sel.substr(0, std::min<std::size_t>(sel.size(), 9)), "uninstall"))
                    n = -3;
                else if (EqualNoCase(sel.substr(0, std::min<std::size_t>(sel.size(), 4)), "none"))
                    n = -4;
                else
                    n = LeadingInt(sel);
                if (n == m_readmeSelector)
                    return true;
            }
        }
        return false;
    }
    // Without Root/Named the file is looked for beside the program; with it, the name is expanded
    // against that folder. A name that cannot be mapped gives an empty path in the second case,
    // which counts as no readme.
    const std::string named = Read("Root", "Named");
    std::string path;
    if (named.empty())
        path = AppendPath(m_sourceFolder, MapScriptPath(file, m_folders).value_or(""));
    else
        path = ExpandPathMacros(file, named, false).value_or("");
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(ExistingCase(path), ec);
}

std::string CSetup::ReadMeText()
{
    const std::string file = Read("Readme", "File");
    const std::string named = Read("Root", "Named");
    std::string path = named.empty() ? AppendPath(m_sourceFolder, MapScriptPath(file, m_folders).value_or(""))
                                     : ExpandPathMacros(file, named, false).value_or("");
    std::string text;
    // If the mapped path cannot be read, the name is tried just as written beside the program.
    // When that fails too, the text is empty.
    if (!ReadFileText(ExistingCase(path), text))
        ReadFileText(AppendPath(m_sourceFolder, file), text);
    return text;
}

std::vector<std::string> CSetup::ReadMePageLines()
{
    std::vector<std::string> lines;
    // The count comes from the script, so blank lines within a page are kept, unlike in
    // BackgroundLines().
    const int n = m_ini.ReadIniCount("Readme", "No", m_script);
    for (int i = 0; i < n; ++i)
        lines.push_back(m_ini.ReadIniString("Readme", std::to_string(i), "", m_script, kNumberBuffer));
    return lines;
}

bool CSetup::AgreementMode() { return ReadInt("Go", "Agree") != 0; }

std::vector<std::string> CSetup::BackgroundLines()
{
    std::vector<std::string> lines;
    if (ReadInt("Back", "Do") == 0)
        return lines;
    for (int i = 0;; ++i) {
        const std::string l = m_ini.ReadIniString("Back", std::to_string(i), "", m_script, kNumberBuffer);
        if (l.empty())
            break;
        lines.push_back(l);
    }
    return lines;
}

} // namespace setup
