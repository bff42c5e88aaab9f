// Desktop integration: menu, desktop, startup, quick-launch and send-to entries (desktop entry
// files), file associations (settings store, a shared-mime-info package, the verb's desktop
// entry and mimeapps.list), settings lines of [Reg], the command lists of [Go2], the uninstall
// entry and the program's own settings keys. Each has a make and an undo direction; undo takes
// back only what the installation made and logged.
#include "setup/core/setup.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace fs = std::filesystem;
using platform::SettingsHive;
using platform::SettingsValue;

namespace {

// Turns sections of the installer script into desktop entry files, settings keys, a mime package,
// an icon and mimeapps.list lines, and takes them back at undo. While making, created keys are
// logged in [MadeKey], folders in [MakedDirectory], and files and named items through NoteItem.
// Undo consults those logs and the installation's record, and asks SharedWith whether another
// installation names the same item; if so, the item stays and can be rewritten to that
// installation's folder. [Check] holds 2 after a make and 1 after an undo. Undone associations
// only set m_desktopChanged, which RefreshDesktopCaches acts on later.
const char* const kUninstallKey = "Software\\Uninstall\\";

// Quotes one word for a desktop entry's Exec line.
std::string QuoteExec(const std::string& s)
{
    std::string r = "\"";
    for (char c : s) {
        // These four characters stay special inside double quotes, so they get a backslash. A
        // percent sign is doubled instead, because a single one begins a field code. The text a$b%
        // becomes "a\$b%%", quotes included.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            r += '\\';
        if (c == '%')
            r += '%';
        r += c;
    }
    return r + "\"";
}

// Prepares a shortcut's argument text, which keeps its own quotes and spaces so that it still
// splits into several words. Only percent signs are doubled: -z 50% becomes -z 50%%, and a
// script's %1 stays plain text instead of acting as a field code.
std::string EscapeArgs(const std::string& s)
{
    std::string r;
    for (char c : s) {
        if (c == '%')
            r += '%';
        r += c;
    }
    return r;
}

// A desktop entry's value: backslash, line ends and tabs written as the entry format's escapes
// (so a quoted Exec argument's own backslash escapes arrive doubled, as readers expect).
std::string EscapeValue(const std::string& s)
{
    std::string r;
    for (char c : s) {
        // A raw line end in a value would begin a new line of the entry and be read as another
        // key, so script text has to pass through here before it is joined into an entry. The
        // backslash is doubled so that UnescapeValue can tell a real one from an escape.
        if (c == '\\')
            r += "\\\\";
        else if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            r += "\\r";
        else if (c == '\t')
            r += "\\t";
        else
            r += c;
    }
    return r;
}

// Reverses EscapeValue. A backslash followed by n, r, t or s gives the line end, return, tab or
// space, and before another character it gives that character, so a doubled backslash becomes one.
// A lone backslash at the very end is kept, and that same test keeps the read of the next
// character in range.
std::string UnescapeValue(const std::string& s)
{
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        const char n = s[++i];
        r += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == 's' ? ' ' : n;
    }
    return r;
}

// Makes text fit for XML content and attribute values. The source is walked once and the result is
// built apart from it, so the ampersand of an inserted entity is not escaped a second time.
std::string XmlEscape(const std::string& s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default: r += c;
        }
    }
    return r;
}

// The words of a desktop entry's Exec line (quotes and backslash escapes undone, field codes dropped).
std::vector<std::string> SplitExec(const std::string& exec)
{
    std::vector<std::string> words;
    std::string cur;
    // The flag any remembers that a quote was opened in the current word. Without it, a quoted
    // empty argument would vanish instead of arriving as an empty word.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            // Only inside quotes does a backslash take the next character literally, so an escaped
            // quote does not end the word. Outside quotes it is an ordinary character.
            if (c == '\\' && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ' || c == '\t') {
            if (any || !cur.empty())
                words.push_back(cur);
            cur.clear();
            any = false;
        } else if (c == '%' && i + 1 < exec.size()) {
            // Outside quotes, %% gives one percent sign and another code is dropped with both its
            // characters. An unquoted %f therefore leaves no word behind, while a quoted "%1" is
            // kept as it stands; SetAssociations depends on that difference.
            if (exec[i + 1] == '%')
                cur += '%';
            ++i;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty())
        words.push_back(cur);
    return words;
}

// Returns the value of the first line that begins with the key and an equals sign, or an empty
// string when there is none. The match is tied to the line start, so asking for Exec does not find
// TryExec. Groups are not looked at, and the value is still escaped, so callers pass it through
// UnescapeValue.
std::string DesktopValue(const std::string& text, const std::string& key)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos)
            e = text.size();
        const std::string line = text.substr(pos, e - pos);
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
        pos = e + 1;
    }
    return std::string();
}

// Maps a script's hive word to the store's hive, ignoring case. An unrecognised word also gives
// LocalMachine, and only the known flag tells it from the real word. RunCommandList asks for that
// flag before it deletes anything.
SettingsHive HiveOf(const std::string& word, bool* known = nullptr)
{
    if (known)
        *known = true;
    if (EqualNoCase(word, "HKEY_CLASSES_ROOT"))
        return SettingsHive::ClassesRoot;
    if (EqualNoCase(word, "HKEY_CURRENT_CONFIG"))
        return SettingsHive::CurrentConfig;
    if (EqualNoCase(word, "HKEY_CURRENT_USER"))
        return SettingsHive::CurrentUser;
    if (EqualNoCase(word, "HKEY_USERS"))
        return SettingsHive::Users;
    if (known)
        *known = EqualNoCase(word, "HKEY_LOCAL_MACHINE");
    return SettingsHive::LocalMachine;
}

// A character that is no hex digit counts as 0, so a malformed number still yields a value instead
// of an error: 1g is read as 16.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// Keys of fewer than two components are never deleted: a hive root or a key right under one.
bool DeepEnough(const std::string& key)
{
    int parts = 0;
    bool in = false;
    for (char c : key) {
        if (c == '\\' || c == '/') {
            in = false;
        } else if (!in) {
            in = true;
            ++parts;
        }
    }
    return parts >= 2;
}

// Makes a kind or verb usable in a mime type and a file name: ASCII letters are lowered, digits
// kept, and a run of other characters becomes one dash, with none at the start. ".TXT File" gives
// txt-file. Undo rebuilds the names of the entry, package and icon with the same rule, so changing
// it would leave files of earlier installations unfound.
std::string MimeName(const std::string& kind)
{
    std::string r;
    for (char c : kind) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            r += c;
        else if (c >= 'A' && c <= 'Z')
            r += static_cast<char>(c - 'A' + 'a');
        else if (!r.empty() && r.back() != '-')
            r += '-';
    }
    return r.empty() ? std::string("unknown") : r;
}

// The icon name of a file kind, as the desktop derives it from the type.
std::string IconName(const std::string& mime)
{
    std::string r = mime;
    std::replace(r.begin(), r.end(), '/', '-');
    return r;
}

// Width and height of a PNG file from its header; false for anything else.
bool PngSize(const std::string& path, int& w, int& h)
{
    std::string head;
    // The 24 bytes needed are the 8-byte signature, a 4-byte chunk length, the IHDR tag at offset
    // 12, then width at 16 and height at 20. The length test comes first, so the reads below stay
    // inside the text.
    if (!ReadFileText(path, head) || head.size() < 24 || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        head.compare(12, 4, "IHDR") != 0)
        return false;
    // Reads four bytes with the highest first: 00 00 00 30 gives 48. The cast to unsigned char
    // keeps a byte above 7F from being sign-extended into the higher bits.
    auto be = [&](std::size_t o) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(head[o])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(head[o + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(head[o + 2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(head[o + 3]));
    };
    const uint32_t ww = be(16), hh = be(20);
    // Zero or more than 1024 in either direction counts as no usable picture. The limit also
    // guarantees that both numbers fit an int.
    if (ww == 0 || hh == 0 || ww > 1024 || hh > 1024)
        return false;
    w = static_cast<int>(ww);
    h = static_cast<int>(hh);
    return true;
}

// Both tools are named by full path, so they are not searched for through PATH.
const char* const kMimeTool = "/usr/bin/update-mime-database";
const char* const kDesktopTool = "/usr/bin/update-desktop-database";

} // namespace

// Logged keys: [MadeKey] "0".."Count-1" hold "<hive number>\<key path>".
bool CSetup::CreateKeyLogged(SettingsHive hive, const std::string& key)
{
    // The path is built one component at a time, because each missing level has to be created and
    // logged on its own. If Software exists, Software\Foo\Bar logs Software\Foo and then
    // Software\Foo\Bar. Levels that were already there are not logged, which is how undo knows to
    // leave them alone.
    std::string path;
    std::size_t pos = 0;
    while (pos <= key.size()) {
        std::size_t e = key.find('\\', pos);
        if (e == std::string::npos)
            e = key.size();
        const std::string part = key.substr(pos, e - pos);
        pos = e + 1;
        // Empty parts from a trailing or doubled backslash are skipped, so the logged path has
        // single separators, the spelling KeyLogged searches for.
        if (part.empty())
            continue;
        path = path.empty() ? part : path + "\\" + part;
        if (!m_store.KeyExists(hive, path)) {
            if (!m_store.CreateKey(hive, path))
                return false;
            // The entry is written at the old count and the count raised afterwards, so the count
            // covers only entries that are already there. When a deeper level fails later, the
            // levels made before it remain logged.
            const int n = ReadInt("MadeKey", "Count");
            Write("MadeKey", std::to_string(n), std::to_string(static_cast<int>(hive)) + "\\" + path);
            Write("MadeKey", "Count", std::to_string(n + 1));
        }
    }
    return true;
}

// Tells whether the installation created this key. Trailing backslashes are cut because the log
// has none, and case is ignored. The hive is part of the compared text as its enum number, so
// renumbering SettingsHive would make existing logs point at other hives.
bool CSetup::KeyLogged(SettingsHive hive, const std::string& key)
{
    std::string k = key;
    while (!k.empty() && k.back() == '\\')
        k.pop_back();
    const std::string want = std::to_string(static_cast<int>(hive)) + "\\" + k;
    const int n = m_ini.ReadIniCount("MadeKey", "Count", m_script);
    for (int i = 0; i < n; ++i)
        if (EqualNoCase(Read("MadeKey", std::to_string(i)), want))
            return true;
    return false;
}

void CSetup::DeleteKeyWalkUp(SettingsHive hive, std::string key)
{
    // Walking up removes empty keys the installation made, up to (not including) the hive root.
    while (!key.empty()) {
        // The first key that is not logged, is missing, or still has subkeys or values ends the
        // walk, since its parents cannot be empty either or are not ours to judge. Callers delete
        // the leaf first and pass its parent, because a missing key stops the walk at once.
        if (!KeyLogged(hive, key) || !m_store.KeyExists(hive, key) || !m_store.SubKeys(hive, key).empty() ||
            !m_store.ValueNames(hive, key).empty())
            break;
        m_store.DeleteKey(hive, key);
        const std::size_t p = key.find_last_of('\\');
        if (p == std::string::npos)
            break;
        key.resize(p);
    }
}

bool CSetup::WriteShortcut(const std::string& section, const std::string& file)
{
    const std::string dest = Read("Root", "Named");
    const std::string target = ExpandPathMacros(Read(section, "Path"), dest, true).value_or("");
    const std::string arg = Read(section, "Arg");
    // The working folder has three forms: empty means the destination, a leading ! means a path of
    // its own, and other text is taken relative to the destination, so Bin becomes Bin under it. A
    // path after ! that cannot be mapped falls back to the destination.
    std::string work = Read(section, "Work");
    if (work.empty())
        work = dest;
    else if (work[0] == '!')
        work = MapScriptPath(work.substr(1), m_folders).value_or(dest);
    else
        work = AppendPath(dest, MapScriptPath(work, m_folders).value_or(""));
    std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(NameOf(file));
    // The shown name is the file name without its extension, cut off by length and not by search.
    // The file passed in must therefore end in .desktop, which the callers here append.
    text.resize(text.size() - std::string(".desktop").size());
    // Two layers are applied in a fixed order: QuoteExec for the command line, then EscapeValue
    // for the entry format. StartShortcut undoes them in reverse, first the value and then the
    // words.
    text += "\nExec=" + EscapeValue(QuoteExec(target) + (arg.empty() ? std::string() : " " + EscapeArgs(arg)));
    text += "\nPath=" + EscapeValue(work) + "\n";
    const std::string icon = Read(section, "Icon");
    if (!icon.empty())
        text += "Icon=" + EscapeValue(ExpandPathMacros(icon, dest, true).value_or(icon)) + "\n";
    // The path is checked before folders are created, so a refused shortcut leaves nothing behind
    // and logs nothing.
    if (!PathAllowed(file, m_folders))
        return false;
    std::error_code ec;
    MakeFoldersLogged(FolderOf(file));
    if (fs::exists(file, ec)) {
        // Only an entry this installer wrote is replaced.
        std::string old;
        ReadFileText(file, old);
        if (old.find("X-Seamora-Setup=true") == std::string::npos)
            return false;
    }
    // This marker is what RemoveOurEntry, HandOverEntry and the replacement test above look for.
    // An entry written without it would be treated as the user's own and could no longer be
    // replaced or taken back.
    text += "X-Seamora-Setup=true\n";
    if (!WriteFileAtomic(file, text))
        return false;
    // The item is noted only after the write succeeded, so an entry that was refused is not
    // claimed by this installation.
    NoteItem(file);
    return true;
}

// The folder stored under Named wins over one derived from Name, so undo returns to the place
// where the menu was made even if the folders from the environment have changed since. The script
// is a parameter because RemoveMenuFolder works on whichever script it is given.
std::string CSetup::MenuFolder(const std::string& scriptPath)
{
    const std::string named = m_ini.ReadIniString("Menu", "Named", "", scriptPath);
    if (!named.empty())
        return named;
    const std::string name = m_ini.ReadIniString("Menu", "Name", "", scriptPath);
    return AppendPath(m_folders.applications, MapScriptPath(name, m_folders).value_or(""));
}

namespace {

// Removes a shortcut file the installer wrote (never a user's file of that name).
bool RemoveOurEntry(const std::string& file)
{
    std::string text;
    if (!ReadFileText(file, text) || text.find("X-Seamora-Setup=true") == std::string::npos)
        return false;
    return ::unlink(file.c_str()) == 0;
}

} // namespace

// Collects what this run made, each item once. The spelling is a contract with undo, which looks
// for exactly the same text through SharedWith and RecordNames: a plain path for files, and the
// prefixes class:, mimeapps: and settings: for the rest.
void CSetup::NoteItem(const std::string& item)
{
    if (std::find(m_newItems.begin(), m_newItems.end(), item) == m_newItems.end())
        m_newItems.push_back(item);
}

bool CSetup::RecordNames(const std::string& item)
{
    LoadRecord();
    return m_recordItems.count(item) != 0;
}

// Gives the folder of the first other installation that names the item, or an empty string, which
// callers read as leave to remove it. The answer is also empty when run state is not 1 or no
// recorded root is known, so callers still need their own test of ownership.
std::string CSetup::SharedWith(const std::string& item)
{
    // Asked while an installation is taken back: the other installations that are still there
    // (their folder exists) and whose records name the same entry.
    if (m_runState != 1)
        return std::string();
    LoadRecord();
    if (m_installRoot.empty())
        return std::string();
    std::error_code ec;
    for (const Record& r : OtherRecords(RecordFile(m_installRoot)))
        if (r.items.count(item) != 0 && r.root != m_installRoot && fs::is_directory(r.root, ec))
            return r.root;
    return std::string();
}

// The installation's folder in a text (followed by '/', a quote, a comma, a line end or the end)
// becomes the other installation's folder.
std::string CSetup::HandOver(const std::string& text, const std::string& otherRoot)
{
    const std::string& ours = m_installRoot;
    if (ours.empty() || otherRoot.empty())
        return text;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = text.find(ours, pos)) != std::string::npos;) {
        const std::size_t end = at + ours.size();
        // The character after the match decides whether it is really the folder. With /h/app as
        // ours, /h/app/run and "/h/app" are changed, but /h/app2 is a different folder and is
        // copied as it is.
        const bool whole = end == text.size() || std::string("/\",\n").find(text[end]) != std::string::npos;
        out += text.substr(pos, at - pos) + (whole ? otherRoot : ours);
        // The search goes on behind the match in the source text, not in the result, so a new root
        // that contains the old one is not replaced again.
        pos = end;
    }
    return out + text.substr(pos);
}

// Points an entry at the other installation, provided it carries the installer's marker. When the
// text names our folder nowhere, the file is not rewritten and the call still counts as done.
bool CSetup::HandOverEntry(const std::string& file, const std::string& otherRoot)
{
    std::string text;
    if (!ReadFileText(file, text) || text.find("X-Seamora-Setup=true") == std::string::npos)
        return false;
    const std::string moved = HandOver(text, otherRoot);
    return moved == text || WriteFileAtomic(file, moved);
}

void CSetup::MakeMenuShortcuts(bool make)
{
    // The folder is settled and stored before anything is made, because undo and RunAfterInstall
    // find the menu through this stored name.
    std::string folder = MenuFolder(m_script);
    if (Read("Menu", "Named").empty() && make)
        Write("Menu", "Named", folder);
    std::error_code ec;
    if (make) {
        if (!PathAllowed(folder, m_folders))
            return;
        bool made = false;
        // Folder creation is tried up to seven times with a pause between tries and none after the
        // last, so a lasting failure costs six pauses before the message appears.
        for (int attempt = 0; attempt <= 6 && !made; ++attempt) {
            made = MakeFoldersLogged(folder);
            if (!made && attempt < 6)
                m_ui.Pause(500);
        }
        if (!made) {
            Box(folder, Buttons::Ok, Icon::Exclamation, Tx("Could not make menu.", "メニューを作成できませんでした"));
            return;
        }
        if (ReadInt("Check", "Menu") < 2)
            Write("Check", "Menu", "2");
        for (int i = 0;; ++i) {
            const std::string sec = "Menu" + std::to_string(i);
            const std::string name = Read(sec, "Name");
            if (name.empty())
                break;
            const std::string rel = MapScriptPath(name, m_folders).value_or("");
            // A name with a leading backslash goes right under the applications folder, the others
            // into this menu's folder. RemoveMenuFolder applies the same rule and has to be kept
            // in step with it, or undo would look in the wrong place.
            const std::string file = (name[0] == '\\' ? AppendPath(m_folders.applications, rel) : AppendPath(folder, rel)) + ".desktop";
            WriteShortcut(sec, file);
        }
        // The rmdir doubles as a test for emptiness: a menu folder that received no entries is
        // removed at once, and only one that could not be removed is opened for the user.
        if (::rmdir(folder.c_str()) != 0 && ReadInt("Menu", "Open") != 0)
            m_ui.StartProgram({"xdg-open", folder}, std::string());
        return;
    }
    RemoveMenuFolder(m_script);
    if (ReadInt("Check", "Menu") != 0)
        Write("Check", "Menu", "1");
}

void CSetup::RemoveMenuFolder(const std::string& scriptPath)
{
    const std::string folder = MenuFolder(scriptPath);
    for (int i = 0;; ++i) {
        const std::string sec = "Menu" + std::to_string(i);
        const std::string name = m_ini.ReadIniString(sec, "Name", "", scriptPath);
        if (name.empty())
            break;
        const std::string rel = MapScriptPath(name, m_folders).value_or("");
        const std::string base = name[0] == '\\' ? m_folders.applications : folder;
        const std::string file = AppendPath(base, rel) + ".desktop";
        if (!PathAllowed(file, m_folders))
            continue;
        // An entry that another installation also records is rewritten to point there and kept,
        // and the folder clean-up below is skipped for it.
        if (const std::string other = SharedWith(file); !other.empty()) {
            HandOverEntry(file, other);
            continue;
        }
        RemoveOurEntry(file);
        // Subfolders of the name, deepest first, when empty.
        std::string sub = FolderOf(AppendPath(base, rel));
        // The length test stops the climb at the base folder. For A\B\Tool the folders A/B and
        // then A are tried, and the first one that still holds something ends the loop.
        while (sub.size() > base.size() && PathAllowed(sub, m_folders) && ::rmdir(sub.c_str()) == 0)
            sub = FolderOf(sub);
    }
    if (folder != m_folders.applications && PathAllowed(folder, m_folders))
        ::rmdir(folder.c_str());
}

// The send-to folder is never created here: where it does not exist, both directions return
// without touching [Check].
void CSetup::MakeSendToShortcuts(bool make)
{
    std::error_code ec;
    if (!fs::is_directory(m_folders.sendTo, ec))
        return;
    for (int i = 0;; ++i) {
        const std::string sec = "Send" + std::to_string(i);
        const std::string name = Read(sec, "Name");
        if (name.empty())
            break;
        const std::string file = AppendPath(m_folders.sendTo, MapScriptPath(name, m_folders).value_or("")) + ".desktop";
        if (make)
            WriteShortcut(sec, file);
        else if (const std::string other = SharedWith(file); !other.empty())
            HandOverEntry(file, other);
        else if (PathAllowed(file, m_folders))
            RemoveOurEntry(file);
    }
    if (make) {
        if (ReadInt("Check", "Send") < 2)
            Write("Check", "Send", "2");
    } else if (ReadInt("Check", "Send") != 0) {
        Write("Check", "Send", "1");
    }
}

void CSetup::MakePlaceShortcut(bool make, const std::string& section)
{
    // A section other than Desktop or Startup means the quick-launch folder, which is used only
    // when it already exists.
    std::string folder = section == "Desktop" ? m_folders.desktop
                         : section == "Startup" ? m_folders.autostart
                                                : m_folders.quickLaunch;
    std::error_code ec;
    if (section == "QLaunch" && !fs::is_directory(folder, ec))
        return;
    const std::string name = Read(section, "Name");
    if (name.empty())
        return;
    // Only the last part of the script's name is used, so these entries lie directly in the
    // folder. Games\Tool becomes Tool.desktop.
    const std::string file = AppendPath(folder, NameOf(MapScriptPath(name, m_folders).value_or(name))) + ".desktop";
    if (make) {
        // The path goes into [LastGo] only when the entry was really written. Undo works from that
        // path and not from the name, so a file that WriteShortcut refused to replace is not taken
        // for ours later.
        if (WriteShortcut(section, file))
            Write("LastGo", section, file);
        if (ReadInt("Check", section) < 2)
            Write("Check", section, "2");
    } else {
        const std::string made = Read("LastGo", section);
        Write("LastGo", section, "");
        if (ReadInt("Check", section) != 0)
            Write("Check", section, "1");
        const std::string other = made.empty() ? std::string() : SharedWith(made);
        if (!other.empty())
            HandOverEntry(made, other);
        else if (!made.empty() && PathAllowed(made, m_folders))
            RemoveOurEntry(made);
    }
}

// Starts the program an entry names without going through the desktop. The value escapes are
// undone before the line is split, since the quotes only have their meaning after that. Field
// codes are dropped, so the program gets no file arguments from them.
void CSetup::StartShortcut(const std::string& file)
{
    std::string text;
    if (!ReadFileText(file, text))
        return;
    const std::vector<std::string> argv = SplitExec(UnescapeValue(DesktopValue(text, "Exec")));
    if (!argv.empty())
        m_ui.StartProgram(argv, UnescapeValue(DesktopValue(text, "Path")));
}

// Starts the entries listed in [LastGo]: first the numbered ones of the menu, then those of the
// three places. It relies on Menu Named and the stored paths, so MakeMenuShortcuts and
// MakePlaceShortcut have to run before it.
void CSetup::RunAfterInstall()
{
    const std::string folder = Read("Menu", "Named");
    if (folder.empty())
        return;
    bool anyKept = false;
    for (int i = 0;; ++i) {
        const std::string name = Read("LastGo", std::to_string(i));
        if (name.empty())
            break;
        const std::string file = AppendPath(folder, MapScriptPath(name, m_folders).value_or("")) + ".desktop";
        StartShortcut(file);
        // A name beginning with $ marks an entry meant for one start only, which goes to the trash
        // right after it was launched. If all entries were of this sort, the menu folder is
        // removed too, provided it is empty by then.
        if (name[0] == '$')
            DeleteToTrash(file);
        else
            anyKept = true;
    }
    if (!anyKept)
        ::rmdir(folder.c_str());
    for (const char* sec : {"QLaunch", "Startup", "Desktop"}) {
        if (ReadInt("LastGo", std::string(sec) + "AndGo") == 0)
            continue;
        const std::string file = Read("LastGo", sec);
        if (file.empty())
            continue;
        StartShortcut(file);
        if (!NameOf(file).empty() && NameOf(file)[0] == '$')
            DeleteToTrash(file);
    }
}

void CSetup::ApplyRegEntries(bool make)
{
    const std::string dest = Read("Root", "Named");
    for (int i = 0;; ++i) {
        // Make0, Make1 and so on are read when installing, Erase0, Erase1 and so on when undoing.
        // The first missing number ends the list, so a gap hides the lines behind it.
        const std::string line = m_ini.ReadIniString("Reg", (make ? "Make" : "Erase") + std::to_string(i), "",
                                                     m_script, kNumberBuffer);
        if (line.empty())
            break;
        const std::size_t first = line.find('\\');
        if (first == std::string::npos)
            continue;
        const SettingsHive hive = HiveOf(line.substr(0, first));
        const std::string rest = line.substr(first + 1);
        if (!make) {
            std::string key = rest;
            while (!key.empty() && key.back() == '\\')
                key.pop_back();
            // An Erase line may name a key or a value. An existing key is deleted whole, but only
            // when it has at least two components and the installation logged it as made.
            if (m_store.KeyExists(hive, key)) {
                if (DeepEnough(key) && KeyLogged(hive, key))
                    m_store.DeleteKey(hive, key);
            } else {
                // No key has this path, so the last component is taken as a value name:
                // Software\Foo\Size deletes the value Size of Software\Foo.
                const std::size_t p = key.find_last_of('\\');
                if (p == std::string::npos)
                    continue;
                m_store.DeleteValue(hive, key.substr(0, p), key.substr(p + 1));
            }
            const std::size_t p = key.find_last_of('\\');
            if (p != std::string::npos)
                DeleteKeyWalkUp(hive, key.substr(0, p));
            continue;
        }
        // A double backslash separates the key from the value, and a single one the value's name
        // from its data. HKEY_CURRENT_USER\Software\Foo\\Size\#d10 sets Size in Software\Foo to
        // the number 10. A line without the double backslash only creates the key.
        const std::size_t dbl = rest.find("\\\\");
        const std::string key = rest.substr(0, dbl);
        if (!CreateKeyLogged(hive, key) || dbl == std::string::npos)
            continue;
        const std::string nv = rest.substr(dbl + 2);
        const std::size_t sep = nv.find('\\');
        const std::string name = nv.substr(0, sep);
        const std::string data = sep == std::string::npos ? std::string() : nv.substr(sep + 1);
        SettingsValue value;
        // Data without a leading # is text. To store a real # it is doubled, so ##1 becomes #1. A
        // leading ! switches off folder expansion and is removed, while a ! standing alone would
        // leave nothing and is therefore stored as it is.
        if (data.empty() || data[0] != '#' || data.compare(0, 2, "##") == 0) {
            const std::string text = data.compare(0, 2, "##") == 0 ? data.substr(1) : data;
            std::string v = text;
            if (!text.empty() && text[0] == '!')
                v = text.substr(1);
            else if (!text.empty())
                v = ExpandPathMacros(text, dest, true).value_or(text);
            if (v.empty())
                v = text;
            value = SettingsValue::String(v);
        } else {
            // Setting bit 0x20 turns an ASCII capital into its small letter, so #D10 and #d10 mean
            // the same. Data of just # gives form 0, which matches no type, and the line is
            // skipped.
            const char form = data.size() > 1 ? static_cast<char>(data[1] | 0x20) : 0;
            const std::string arg = data.size() > 2 ? data.substr(2) : std::string();
            if (form == 's') {
                std::string v;
                for (std::size_t k = 0; k < arg.size(); ++k) {
                    // Only n, r, t in either case and a second backslash form an escape. Before
                    // another character the backslash is copied like normal text, so a\qb stays
                    // a\qb.
                    if (arg[k] == '\\' && k + 1 < arg.size()) {
                        const char n = static_cast<char>(arg[k + 1] | 0x20);
                        if (n == 'n') { v += '\n'; ++k; continue; }
                        if (n == 'r') { v += '\r'; ++k; continue; }
                        if (n == 't') { v += '\t'; ++k; continue; }
                        if (arg[k + 1] == '\\') { v += '\\'; ++k; continue; }
                    }
                    v += arg[k];
                }
                value = SettingsValue::String(v);
            } else if (form == 'd') {
                value = SettingsValue::Int(LeadingInt(arg));
            } else if (form == 'h') {
                uint32_t v = 0;
                // The sum is kept unsigned so that overflow simply drops the high bits: of more
                // than eight digits the last eight count. FFFFFFFF is stored as -1.
                for (char c : arg)
                    v = v * 16 + static_cast<uint32_t>(HexDigit(c));
                value = SettingsValue::Int(static_cast<int32_t>(v));
            } else if (form == 'b') {
                std::vector<uint8_t> bytes;
                // Digits are taken in pairs and a single one left at the end is ignored, so 0AFF1
                // gives the two bytes 0A and FF.
                for (std::size_t k = 0; k + 1 < arg.size(); k += 2)
                    bytes.push_back(static_cast<uint8_t>(HexDigit(arg[k]) * 16 + HexDigit(arg[k + 1])));
                value = SettingsValue::Binary(bytes);
            } else if (form == 't' || form == 'f') {
                std::string text;
                const std::string file = ExpandPathMacros(arg, dest, false).value_or("");
                // For the forms t and f the data names a file whose contents become the value.
                // When it cannot be read the value is left out, though the key has already been
                // created and logged above.
                if (file.empty() || !ReadFileText(file, text))
                    continue;
                if (form == 't')
                    value = SettingsValue::String(text);
                else
                    value = SettingsValue::Binary(std::vector<uint8_t>(text.begin(), text.end()));
            } else {
                continue;
            }
        }
        m_store.SetValue(hive, key, name, value);
    }
}

// Creates a folder with its logging and keeps [MakedDirectory] Count in step. The count is written
// back even after a failure, so folders logged before the failing one remain known to undo.
bool CSetup::MakeFoldersLogged(const std::string& path)
{
    int next = ReadInt("MakedDirectory", "Count");
    const bool ok = MakeDirectoryLogged(path, true, next);
    Write("MakedDirectory", "Count", std::to_string(next));
    m_createdThisRun.clear();
    return ok;
}

// Decides whether a path lies in a place this installation may clean up, and guards removals made
// by DeleteInstalledFiles and RunCommandList. What counts depends on the run state: the recorded
// folders for an installed copy, or the destination and the folders made in this run while
// installing. An unresolvable path counts as outside.
bool CSetup::InsideCreatedFolder(const std::string& path)
{
    if (!PathAllowed(path, m_folders))
        return false;
    // Compared by real folders, so that a link inside the installation leads nowhere else; the
    // last component itself is never followed by the removal.
    std::error_code ec;
    const std::string real = AppendPath(fs::weakly_canonical(FolderOf(path), ec).string(), NameOf(path));
    if (ec)
        return false;
    // With orSame the folder itself qualifies as well as its contents. That holds for folders the
    // installation made, while the installation root passes only if it is also listed among them.
    // The test for a slash after the prefix keeps /h/app2 from counting as inside /h/app.
    auto within = [&](const std::string& folder, bool orSame) {
        if (folder.empty())
            return false;
        std::error_code e2;
        const std::string f = fs::weakly_canonical(folder, e2).string();
        if (e2)
            return false;
        return (orSame && real == f) ||
               (real.size() > f.size() && real.compare(0, f.size(), f) == 0 && real[f.size()] == '/');
    };
    if (m_runState == 1) {
        // An installed copy: its own folder and the folders its record names.
        LoadRecord();
        if (within(m_installRoot, false))
            return true;
        for (const std::string& d : m_recordDirs)
            if (within(d, true))
                return true;
        return false;
    }
    // Installing: the destination the copy step wrote (a root folder itself never counts) and the
    // folders this run made.
    const std::string named = Read("Root", "Named");
    if (PathAllowed(named, m_folders) && within(named, false))
        return true;
    for (const std::string& d : m_newDirs)
        if (within(d, true))
            return true;
    return false;
}

// Works through the numbered [Go2] lines of one word, each of the form command;entry;option. The
// command may be one of four delete words, a program to start, or a library whose function is
// called. Load, path and entry failures are collected and shown after the loop in one message per
// kind; a program that will not start is reported at once.
void CSetup::RunCommandList(const std::string& word)
{
    const std::string dest = Read("Root", "Named");
    std::string noLoad, noLib, noEntry;
    for (int i = 0;; ++i) {
        std::string line = m_ini.ReadIniString("Go2", word + std::to_string(i), "", m_script, 1042);
        if (line.empty())
            break;
        std::vector<std::string> f;
        std::size_t pos = 0;
        // Only the first two semicolons split the line, so the third field may contain more of
        // them. Missing fields are filled with empty ones below, which makes all three indexes
        // valid.
        while (f.size() < 2) {
            const std::size_t e = line.find(';', pos);
            if (e == std::string::npos)
                break;
            f.push_back(line.substr(pos, e - pos));
            pos = e + 1;
        }
        f.push_back(line.substr(pos));
        while (f.size() < 3)
            f.push_back(std::string());
        const std::string first = MapScriptPath(ResolveFolderWord(f[0]), m_folders).value_or("");
        const std::string& entry = f[1];
        const std::string& how = f[2];
        if (EqualNoCase(f[0], "delfile") || EqualNoCase(f[0], "deldir")) {
            const std::string p = ExpandPathMacros(how, dest, false).value_or("");
            if (!p.empty() && InsideCreatedFolder(p)) {
                if (EqualNoCase(f[0], "delfile"))
                    DeleteToTrash(p);
                else
                    ::rmdir(p.c_str());
            }
            continue;
        }
        if (EqualNoCase(f[0], "delreg") || EqualNoCase(f[0], "delkey")) {
            const std::size_t b = how.find('\\');
            const std::size_t dbl = how.find("\\\\");
            if (b == std::string::npos || dbl == std::string::npos || dbl < b)
                continue;
            bool known = false;
            const SettingsHive hive = HiveOf(how.substr(0, b), &known);
            // Here an unknown hive word ends the line instead of falling back to LocalMachine,
            // because a misspelt word would otherwise delete from the wrong hive.
            if (!known || hive == SettingsHive::CurrentConfig)
                continue;
            const std::string key = how.substr(b + 1, dbl - b - 1);
            const std::string name = how.substr(dbl + 2);
            if (EqualNoCase(f[0], "delreg")) {
                m_store.DeleteValue(hive, key, name);
            } else {
                const std::string child = key + "\\" + name;
                // The key goes only when the installation created it and it holds neither subkeys
                // nor values, so settings added since then keep it alive.
                if (DeepEnough(child) && KeyLogged(hive, child) && m_store.KeyExists(hive, child) &&
                    m_store.SubKeys(hive, child).empty() && m_store.ValueNames(hive, child).empty())
                    m_store.DeleteKey(hive, child);
            }
            continue;
        }
        if (entry.empty()) {
            std::string program, params;
            if (!first.empty() && first[0] == '"') {
                const std::size_t close = first.find('"', 1);
                program = first.substr(1, close == std::string::npos ? std::string::npos : close - 1);
                // Skips the closing quote and the one character after it: "/h/my app/run" -q gives
                // the program /h/my app/run and the parameters -q. The comparison keeps substr in
                // range when nothing follows the quote.
                if (close != std::string::npos && close + 2 <= first.size())
                    params = first.substr(close + 2);
            } else {
                const std::size_t sp = first.find(' ');
                program = first.substr(0, sp);
                if (sp != std::string::npos)
                    params = first.substr(sp + 1);
            }
            std::vector<std::string> argv{program};
            for (const std::string& w : SplitExec(params))
                argv.push_back(w);
            // The option hide only silences the message; the program is started either way, with
            // the destination as its folder.
            if (!m_ui.StartProgram(argv, dest) && !EqualNoCase(how, "hide"))
                Box(Tx("Could not execute.", "実行を失敗しました"), Buttons::Ok, Icon::Exclamation, program);
            continue;
        }
        // A library of the distribution or of the installation, and a function of it.
        std::string lib = first;
        if (!lib.empty() && lib[0] != '/')
            lib = AppendPath(dest, lib);
        auto inside = [](const std::string& p, const std::string& folder) {
            return !folder.empty() && p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
                   p[folder.size()] == '/';
        };
        std::error_code ec;
        const std::string real = fs::weakly_canonical(lib, ec).string();
        // The library must lie inside the distribution or the destination after links are
        // resolved, and the resolved path is the one handed to dlopen, so what was checked is what
        // gets loaded.
        const bool allowed = !ec && lib.find("/../") == std::string::npos &&
                             (inside(real, fs::weakly_canonical(m_sourceFolder, ec).string()) ||
                              inside(real, fs::weakly_canonical(dest, ec).string()));
        if (!allowed || !fs::is_regular_file(real, ec)) {
            // Each failure list stops growing once it has reached 8192 characters, which keeps the
            // message box bounded for a long command list.
            if (!EqualNoCase(how, "hide") && noLib.size() < 8192)
                noLib += first + (how.empty() ? std::string() : "\n -> " + how) + "\n";
            continue;
        }
        void* h = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            if (!EqualNoCase(how, "hide") && noLoad.size() < 8192)
                noLoad += first + "\n";
            continue;
        }
        // With #CheckExist as its entry, a line only tests that the library can be loaded, and no
        // function is looked up or called.
        if (!EqualNoCase(entry, "#CheckExist")) {
            void* fn = ::dlsym(h, entry.c_str());
            if (fn == nullptr) {
                if (!EqualNoCase(how, "hide") && noEntry.size() < 8192)
                    noEntry += first + "\n -> " + entry + "\n";
            } else {
                // The function runs inside the installer process, takes no arguments and its
                // result is ignored. It has to match that form, and nothing of it may still be
                // running when the library is closed just below.
                reinterpret_cast<void (*)()>(fn)();
            }
        }
        ::dlclose(h);
    }
    if (!noLoad.empty())
        Box(Tx("Could not load library.\n\n", "ライブラリをロードできませんでした\n\n") + noLoad, Buttons::Ok, Icon::Exclamation);
    if (!noLib.empty())
        Box(Tx("Here is not library.\n\n", "ライブラリがありません\n\n") + noLib, Buttons::Ok, Icon::Exclamation);
    if (!noEntry.empty())
        Box(Tx("Could not find entry.\n\n", "エントリポイントを見つけられませんでした\n\n") + noEntry, Buttons::Ok,
            Icon::Exclamation);
}

// Connects file extensions with the program, or takes that back, for each Ext section up to the
// first without an extension. Both directions derive kind, verb and file names through the same
// steps at the top of the loop, so undo finds what make wrote. Undo needs the installed icon
// files, so it has to come before they are removed.
void CSetup::SetAssociations(bool make)
{
    const std::string dest = Read("Root", "Named");
    std::error_code ec;
    bool changedDesktop = false;
    for (int i = 0;; ++i) {
        const std::string sec = "Ext" + std::to_string(i);
        const std::string ext = Read(sec, "Ext");
        if (ext.empty())
            break;
        const std::string kindWanted = Read(sec, "Kind");
        if (kindWanted.empty())
            continue;
        const bool force = ReadInt(sec, "Force") != 0;
        const std::string existing = m_store.GetString(SettingsHive::ClassesRoot, ext, "").value_or("");
        std::string kind = kindWanted;
        std::string verb = Read(sec, "Verb");
        bool shared = false;
        const bool ownedBefore = KeyLogged(SettingsHive::ClassesRoot, ext);
        // The extension already belongs to another kind that this installation did not create.
        // Without Force that kind is kept and only gains a verb, named by Verb2. If .abc is
        // Other.Doc and the script wants App.Doc, Force 0 works on Other.Doc, while Force 1
        // switches .abc to App.Doc.
        if (!existing.empty() && !EqualNoCase(existing, kindWanted) && !ownedBefore) {
            if (!force) {
                shared = true;
                kind = existing;
                verb = Read(sec, "Verb2");
            }
        }
        if (verb.empty())
            verb = "open";
        // For the kind Foo.Doc and the verb open this gives the type application/x-foo-doc, the
        // entry seamora-foo-doc-open.desktop and the package seamora-foo-doc.xml.
        const std::string mime = "application/x-" + MimeName(kind);
        const std::string entryId = "seamora-" + MimeName(kind) + "-" + MimeName(verb) + ".desktop";
        const std::string entryFile = AppendPath(m_folders.applications, entryId);
        const std::string package = AppendPath(m_folders.mime, "packages/seamora-" + MimeName(kind) + ".xml");
        if (make) {
            if (!shared) {
                // The previous kind is saved before the default value is overwritten below; undo
                // restores the extension from Old Name.
                if (!existing.empty() && !EqualNoCase(existing, kindWanted) && force)
                    m_store.SetString(SettingsHive::ClassesRoot, ext, "Old Name", existing);
                CreateKeyLogged(SettingsHive::ClassesRoot, ext);
                m_store.SetString(SettingsHive::ClassesRoot, ext, "", kind);
                CreateKeyLogged(SettingsHive::ClassesRoot, kind);
                m_store.SetString(SettingsHive::ClassesRoot, kind, "", kind);
                const std::string icon = Read(sec, "Icon");
                if (!icon.empty()) {
                    std::string v = ExpandPathMacros(icon, dest, true).value_or(icon);
                    const std::string no = Read(sec, "IconNo");
                    if (!no.empty())
                        v += "," + no;
                    CreateKeyLogged(SettingsHive::ClassesRoot, kind + "\\DefaultIcon");
                    m_store.SetString(SettingsHive::ClassesRoot, kind + "\\DefaultIcon", "", v);
                }
                // The kind's icon goes into the user's icon theme under the name the desktop
                // looks for (the type with '-' for '/').
                std::string iconLine;
                const std::string themeIcon = KindIconFile(sec, mime);
                if (!themeIcon.empty()) {
                    std::string bytes, old;
                    const std::string source = ExpandPathMacros(Read(sec, "Icon"), dest, false).value_or("");
                    const bool theirs = ReadFileText(themeIcon, old) && ReadFileText(source, bytes) && old != bytes;
                    // A different picture already under this name belongs to someone else and
                    // stays, and the package then names no icon. The source is read again here
                    // because the test above skips that read when no theme icon exists yet.
                    if (!theirs && ReadFileText(source, bytes) && MakeFoldersLogged(FolderOf(themeIcon)) &&
                        WriteFileAtomic(themeIcon, bytes))
                        iconLine = "    <icon name=\"" + XmlEscape(IconName(mime)) + "\"/>\n";
                }
                // The file kind for the desktop.
                MakeFoldersLogged(FolderOf(package));
                std::string glob = ext;
                std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                  "  <mime-type type=\"" + mime + "\">\n"
                                  "    <comment>" + XmlEscape(kind) + "</comment>\n"
                                  "    <glob pattern=\"*" + XmlEscape(glob) + "\"/>\n" +
                                  iconLine + "  </mime-type>\n</mime-info>\n";
                if (PathAllowed(package, m_folders) && WriteFileAtomic(package, xml))
                    NoteItem(package);
                if (!iconLine.empty())
                    NoteItem(themeIcon);
                NoteItem("class:" + ext);
                NoteItem("class:" + kind);
            } else {
                // For a kind owned by another program only the added verb is claimed, so undo does
                // not regard the kind itself as ours.
                NoteItem("class:" + kind + "\\shell\\" + verb);
            }
            // The verb's command.
            const std::string command = Read(sec, "Command");
            std::string program, args;
            bool quoted = false;
            if (!command.empty() && command[0] == '"') {
                quoted = true;
                const std::size_t close = command.find('"', 1);
                program = command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
                args = close == std::string::npos ? std::string() : command.substr(close + 1);
            } else {
                const std::size_t sp = command.find_first_of(" \t");
                program = command.substr(0, sp);
                args = sp == std::string::npos ? std::string() : command.substr(sp + 1);
            }
            program = ExpandPathMacros(program, dest, true).value_or(program);
            // The command is put back together with the script's own quoting around the expanded
            // program. In the quoted form the arguments still carry their leading space, so none
            // is added; the unquoted split removed it, so it returns here.
            const std::string stored = quoted ? "\"" + program + "\"" + args : program + " " + args;
            const std::string verbKey = kind + "\\shell\\" + verb + "\\command";
            CreateKeyLogged(SettingsHive::ClassesRoot, verbKey);
            m_store.SetString(SettingsHive::ClassesRoot, verbKey, "", stored);
            // The verb's desktop entry opens files of the kind.
            std::string exec = QuoteExec(program);
            for (const std::string& w : SplitExec(args)) {
                // A quoted "%1" survives SplitExec and becomes the file placeholder %f in its
                // place. It must stay unquoted, since QuoteExec would double its percent sign.
                if (w == "%1")
                    exec += " %f";
                else
                    exec += " " + QuoteExec(w);
            }
            // Covers commands with no file argument, or with an unquoted %1, which SplitExec has
            // dropped. A program path cannot trigger a false match, because QuoteExec has doubled
            // its percent signs.
            if (exec.find(" %f") == std::string::npos)
                exec += " %f";
            const std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(kind) + "\nExec=" + EscapeValue(exec) +
                                     "\nMimeType=" + mime + ";\nNoDisplay=true\nX-Seamora-Setup=true\n";
            if (PathAllowed(entryFile, m_folders)) {
                MakeFoldersLogged(m_folders.applications);
                if (WriteFileAtomic(entryFile, text))
                    NoteItem(entryFile);
            }
            // The default program (an added association when the kind belongs to another program).
            std::string list;
            ReadFileText(m_folders.mimeApps, list);
            // For a kind of another program the entry is only added to the choices. For our own
            // kind it becomes the default.
            const std::string group = shared ? "[Added Associations]" : "[Default Applications]";
            const std::string line = mime + "=" + entryId + ";";
            // Noted even when the line is already in the list, because another installation may
            // have put it there and both need to claim it for SharedWith to work.
            NoteItem("mimeapps:" + line);
            if (list.find(line) == std::string::npos) {
                std::size_t g = list.find(group);
                if (g == std::string::npos) {
                    if (!list.empty() && list.back() != '\n')
                        list += "\n";
                    list += group + "\n" + line + "\n";
                } else {
                    // The new line goes directly below the group header. If the header is the last
                    // line and has no line end, one is added first, so the two do not run
                    // together.
                    const std::size_t eol = list.find('\n', g);
                    list.insert(eol == std::string::npos ? list.size() : eol + 1,
                                (eol == std::string::npos ? "\n" : "") + line + "\n");
                }
                MakeFoldersLogged(FolderOf(m_folders.mimeApps));
                WriteFileAtomic(m_folders.mimeApps, list);
            }
            changedDesktop = true;
        } else {
            // While another installation of the same kind is there, the kind, its command and
            // its entries stay, handed over to that installation.
            auto handOverValue = [&](const std::string& key, const std::string& other) {
                const auto v = m_store.GetString(SettingsHive::ClassesRoot, key, "");
                if (v && HandOver(*v, other) != *v)
                    m_store.SetString(SettingsHive::ClassesRoot, key, "", HandOver(*v, other));
            };
            // In a kind owned by another program only the verb's key is removed, and only if this
            // installation created it.
            if (shared) {
                const std::string vk = kind + "\\shell\\" + verb;
                if (const std::string other = SharedWith("class:" + vk); !other.empty())
                    handOverValue(vk + "\\command", other);
                else if (KeyLogged(SettingsHive::ClassesRoot, vk))
                    m_store.DeleteKey(SettingsHive::ClassesRoot, vk);
            } else if (const std::string other = SharedWith("class:" + kind); !other.empty()) {
                handOverValue(kind + "\\shell\\" + verb + "\\command", other);
                handOverValue(kind + "\\DefaultIcon", other);
            } else {
                // The keys this installation made, or set as its own (its record says so: a
                // kind another installation of it had made before).
                const auto old = m_store.GetString(SettingsHive::ClassesRoot, ext, "Old Name");
                // A saved old kind means the extension existed before, so its former value is put
                // back and the key stays. Only without one can the extension key be deleted, and
                // then it must have been made by this installation or be named in its record and
                // in no other.
                if (old) {
                    m_store.SetString(SettingsHive::ClassesRoot, ext, "", *old);
                    m_store.DeleteValue(SettingsHive::ClassesRoot, ext, "Old Name");
                } else if (ownedBefore || (RecordNames("class:" + ext) && SharedWith("class:" + ext).empty())) {
                    m_store.DeleteKey(SettingsHive::ClassesRoot, ext);
                }
                if (KeyLogged(SettingsHive::ClassesRoot, kind) || RecordNames("class:" + kind))
                    m_store.DeleteKey(SettingsHive::ClassesRoot, kind);
            }
            if (!shared) {
                if (PathAllowed(package, m_folders) && SharedWith(package).empty())
                    ::unlink(package.c_str());
                // The icon goes while it is still the installation's picture.
                const std::string themeIcon = KindIconFile(sec, mime);
                std::string bytes, placed;
                const std::string source = ExpandPathMacros(Read(sec, "Icon"), dest, false).value_or("");
                struct stat st {};
                // The theme icon is deleted only while it is a regular file with the same bytes as
                // the installed picture, so an icon replaced later stays. The comparison needs the
                // installed picture to be there still.
                if (!themeIcon.empty() && SharedWith(themeIcon).empty() && ::lstat(themeIcon.c_str(), &st) == 0 &&
                    S_ISREG(st.st_mode) && ReadFileText(themeIcon, placed) && ReadFileText(source, bytes) &&
                    placed == bytes)
                    ::unlink(themeIcon.c_str());
            }
            if (const std::string other = SharedWith(entryFile); !other.empty())
                HandOverEntry(entryFile, other);
            else if (PathAllowed(entryFile, m_folders))
                RemoveOurEntry(entryFile);
            // Only this installer's lines leave mimeapps.list, and only when no other
            // installation names them.
            std::string list;
            if (SharedWith("mimeapps:" + mime + "=" + entryId + ";").empty() && ReadFileText(m_folders.mimeApps, list)) {
                const std::string line = mime + "=" + entryId + ";\n";
                std::size_t p;
                bool changed = false;
                while ((p = list.find(line)) != std::string::npos) {
                    list.erase(p, line.size());
                    changed = true;
                    // A group header left without lines by this goes too.
                    const std::size_t head = list.rfind("\n[", p == 0 ? 0 : p - 1);
                    const std::size_t start = head == std::string::npos ? (list.compare(0, 1, "[") == 0 ? 0 : std::string::npos) : head + 1;
                    if (start != std::string::npos) {
                        const std::size_t eol = list.find('\n', start);
                        if (eol != std::string::npos && eol + 1 == p &&
                            (p == list.size() || list[p] == '['))
                            list.erase(start, eol + 1 - start);
                    }
                }
                if (changed) {
                    // A list with nothing but line ends left is deleted instead of being kept as
                    // an empty file.
                    if (list.find_first_not_of("\n") == std::string::npos)
                        ::unlink(m_folders.mimeApps.c_str());
                    else
                        WriteFileAtomic(m_folders.mimeApps, list);
                }
            }
            changedDesktop = true;
        }
    }
    if (make) {
        if (ReadInt("Check", "Ext") < 2 && changedDesktop)
            Write("Check", "Ext", "2");
    } else if (ReadInt("Check", "Ext") != 0) {
        Write("Check", "Ext", "1");
    }
    if (changedDesktop && make) {
        // The desktop reads file kinds from its caches: they are brought up to date before the
        // installation goes on. Undo waits until the files are gone (RefreshDesktopCaches).
        m_ui.RunAndWait({kMimeTool, m_folders.mime});
        m_ui.RunAndWait({kDesktopTool, m_folders.applications});
    }
    if (changedDesktop && !make)
        m_desktopChanged = true;
}

// Names the place of a kind's icon in the user's icon theme, or gives an empty string when the
// icon is missing, is not a square PNG of at most 1024 pixels, or the path is refused. A 48 pixel
// picture for application/x-foo-doc goes to
// icons/hicolor/48x48/mimetypes/application-x-foo-doc.png. The size comes from the source picture,
// so undo can only find the icon while that file exists.
std::string CSetup::KindIconFile(const std::string& section, const std::string& mime)
{
    const std::string icon = Read(section, "Icon");
    if (icon.empty())
        return std::string();
    const std::string source = ExpandPathMacros(icon, Read("Root", "Named"), false).value_or("");
    int w = 0, h = 0;
    if (source.empty() || !PngSize(source, w, h) || w != h)
        return std::string();
    const std::string file = m_folders.programs + "/icons/hicolor/" + std::to_string(w) + "x" + std::to_string(h) +
                             "/mimetypes/" + IconName(mime) + ".png";
    return PathAllowed(file, m_folders) ? file : std::string();
}

// Brings the desktop's caches in line after associations were undone, and does nothing otherwise.
// Folders the installation made are emptied of generated files, because DeleteInstalledFiles
// removes its recorded folders with rmdir right afterwards and a leftover cache would keep them.
// Elsewhere the update tools rebuild the caches.
void CSetup::RefreshDesktopCaches()
{
    if (!m_desktopChanged)
        return;
    m_desktopChanged = false;
    std::error_code ec;
    auto onlyHolds = [&](const std::string& folder, const std::vector<std::string>& names) {
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            const std::string n = e.path().filename().string();
            if (std::find(names.begin(), names.end(), n) == names.end())
                return false;
        }
        return true;
    };
    // The file kinds: a database folder the installation made, with no package left in it, holds
    // only what the tool derived from the installation's package.
    const std::string packages = AppendPath(m_folders.mime, "packages");
    // Either the packages folder is gone or it is a real, empty folder. A link does not count as
    // empty, so the database is then rebuilt and not cleared.
    const bool noPackages = !fs::exists(packages, ec) || (fs::is_directory(fs::symlink_status(packages, ec)) &&
                                                           fs::is_empty(packages, ec));
    if (CreatedByUs(m_folders.mime) && noPackages && !fs::is_symlink(m_folders.mime, ec)) {
        for (const auto& e : fs::directory_iterator(m_folders.mime, ec))
            if (e.path().filename() != "packages")
                fs::remove_all(e.path(), ec); // links inside are removed, never followed
    } else if (fs::is_directory(m_folders.mime, ec)) {
        m_ui.RunAndWait({kMimeTool, m_folders.mime});
    }
    // The program entries: the same for the desktop tool's cache.
    const std::string cache = AppendPath(m_folders.applications, "mimeinfo.cache");
    // The cache file is deleted only when nothing else is left in a folder the installation made;
    // one remaining entry means that the cache is still needed and gets rebuilt.
    if (CreatedByUs(m_folders.applications) && onlyHolds(m_folders.applications, {"mimeinfo.cache"})) {
        ::unlink(cache.c_str());
    } else if (fs::is_directory(m_folders.applications, ec)) {
        m_ui.RunAndWait({kDesktopTool, m_folders.applications});
    }
}

void CSetup::WriteUninstallEntry()
{
    const std::string company = Read("Registry", "Company");
    const std::string product = Read("Registry", "Name");
    // Noted before the returns below, so that an installation without an uninstall entry still
    // counts as a user of these settings when another one is removed.
    if (!company.empty() && !product.empty())
        NoteItem("settings:" + company + "\\" + product);
    if (ReadInt("Setup", "NoUninstall") != 0)
        return;
    const std::string name = Read("Root", "Name");
    if (name.empty())
        return;
    const std::string key = kUninstallKey + name;
    CreateKeyLogged(SettingsHive::LocalMachine, key);
    const std::string title = Read("Setup", "Name");
    if (!title.empty())
        m_store.SetString(SettingsHive::LocalMachine, key, "DisplayName", title);
    // The program is quoted because the folder may contain spaces. With Del Auto set, the result
    // looks like "/h/app/setup" uninstall.
    std::string cmd = "\"" + AppendPath(Read("Root", "Named"), "setup") + "\"";
    if (ReadInt("Del", "Auto") != 0)
        cmd += " uninstall";
    m_store.SetString(SettingsHive::LocalMachine, key, "UninstallString", cmd);
}

void CSetup::RemoveRegistryKeys()
{
    const std::string name = Read("Root", "Name");
    // The name must be a single component. An empty one would address the Uninstall key itself,
    // and one with a separator a key somewhere below it.
    if (!name.empty() && name.find_first_of("\\/") == std::string::npos) {
        m_store.DeleteKey(SettingsHive::LocalMachine, kUninstallKey + name);
        DeleteKeyWalkUp(SettingsHive::LocalMachine, "Software\\Uninstall");
    }
    const std::string company = Read("Registry", "Company");
    const std::string product = Read("Registry", "Name");
    // Company and product have to be single components for the same reason: an empty product would
    // turn the deletion below into one of the whole company key.
    if (company.empty() || product.empty() || company.find_first_of("\\/") != std::string::npos ||
        product.find_first_of("\\/") != std::string::npos)
        return;
    // The program's own settings stay while another installation of it is there.
    if (!SharedWith("settings:" + company + "\\" + product).empty())
        return;
    for (SettingsHive hive : {SettingsHive::CurrentUser, SettingsHive::LocalMachine}) {
        const std::string ck = "SOFTWARE\\" + company;
        m_store.DeleteKey(hive, ck + "\\" + product);
        // The company key is shared by the products below it, so it goes only once no subkey and
        // no value remains. Removing Software\Foo\App leaves Foo in place while Foo\Other exists.
        if (m_store.KeyExists(hive, ck) && m_store.SubKeys(hive, ck).empty() && m_store.ValueNames(hive, ck).empty())
            m_store.DeleteKey(hive, ck);
    }
}

} // namespace setup
