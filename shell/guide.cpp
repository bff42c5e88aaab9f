// Finding and opening the guide documents.
#include "shell/guide.h"

#include <QCoreApplication>
#include <QTimer>

#include "common/helpers.h"
#include "platform/message_box.h"
#include "platform/system_services.h"

namespace {
bool g_hasMainWindow = false;
} // namespace

bool HasMainWindow() { return g_hasMainWindow; }
void SetHasMainWindow(bool has) { g_hasMainWindow = has; }

std::string ProgramFolder() { return GetFolder(GetProgramPath()); }

std::string GuideFolder(const std::string& programFolder)
{
    return programFolder.empty() ? std::string() : programFolder + "/SmGuide";
}

// Says that the guide document could not be shown, with the file the user can open by hand.
static void ReportGuideNotShown(const std::string& stem, const std::string& path)
{
    const std::string text = stem == "Guide" ? "We can't show operating guide now. Would you open 'SmGuide.htm' by your HTML browser software."
                                             : "Sorry, we can't show the message.";
    ShowMessage(path.empty() ? text : text + "\n" + path, platform::MB_OK);
}

// The report waits while a long job runs (the job's own window stays in charge).
static void ReportWhenIdle(const std::string& stem, const std::string& path)
{
    if (!HasMainWindow())
        return;
    if (platform::IsJobRunning() && QCoreApplication::instance()) {
        QTimer::singleShot(500, QCoreApplication::instance(), [stem, path] { ReportWhenIdle(stem, path); });
        return;
    }
    ReportGuideNotShown(stem, path);
}

int OpenGuideDocumentIn(const std::string& stem, const std::string& programFolder)
{
    if (!HasMainWindow())
        return -1;
    const std::string s = stem.empty() ? std::string("Guide") : stem;
    const std::string guide = GuideFolder(programFolder);
    const std::string htm = "Sm" + s + ".htm", txt = "Sm" + s + ".txt";
    const std::pair<const std::string*, const std::string*> tries[] = {
        {&htm, &guide}, {&htm, &programFolder}, {&txt, &guide}, {&txt, &programFolder}};
    for (const auto& [name, folder] : tries) {
        const std::string path = platform::ShellOpenPath(*name, *folder);
        // The desktop is asked and the program goes on; when its opener ends without having
        // shown the file (no browser, no program for the type), the user is told then.
        const auto onEnd = [s, path](int status) {
            if (status != 0)
                ReportWhenIdle(s, path);
        };
        if (platform::ShellOpen().OpenWatched(*name, *folder, platform::SW_SHOWNORMAL, onEnd) > 32)
            return 1;
    }
    ReportGuideNotShown(s, platform::ShellOpenPath(htm, guide));
    return -1;
}

int OpenGuideDocument(const std::string& stem) { return OpenGuideDocumentIn(stem, ProgramFolder()); }
