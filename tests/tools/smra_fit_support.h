// What the tests of the smra_fit tool share: the tool to run where the fit itself is timed or
// limited, and a project it wrote, opened as the program opens it.
#pragma once

#include <string>

#include "picset/headless_document.h"
#include "picset/mccore.h"
#include "picset/mchost.h"
#include "picset/project_file.h"

// The smra_fit built without sanitizers: a sanitizer build makes one of the same sources for
// runs whose address space or time a sanitizer's shadow memory would distort.
inline std::string SmraFitWithoutSanitizers()
{
#if defined(SMRA_PLAIN_SMRA_FIT_PATH)
    return SMRA_PLAIN_SMRA_FIT_PATH;
#else
    return SMRA_SMRA_FIT_PATH;
#endif
}

// A project opened in a set of its own, with a document and a host as the program gives it;
// `code` is what opening it gave (1 when it was read).
struct OpenedProject {
    CHeadlessDocument document;
    CMcHost host;
    CMcCore core;
    int code = 0;

    explicit OpenedProject(const std::string& path)
    {
        host.SetDocument(&document);
        core.m_Host = &host;
        document.SetCore(&core);
        code = LoadProjectFile(core, path).code;
    }
    OpenedProject(const OpenedProject&) = delete;
    OpenedProject& operator=(const OpenedProject&) = delete;
};
