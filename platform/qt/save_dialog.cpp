#include "platform/qt/save_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// The dialog's own name field.
QLineEdit* NameField(const QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The name as a file of the folder spells it when the folder holds that name with its extension
// in another letter case ("pano.jpg" for "pano.JPG"): the user's file, not a second one beside it.
QString SpellingInFolder(const QDir& folder, const QString& name)
{
    const QFileInfo wanted(folder, name);
    if (wanted.exists())
        return name;
    const QString file = wanted.fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 1)
        return name;
    const QDir in = wanted.dir();
    const QStringList found = in.entryList(QDir::Files | QDir::Hidden);
    for (const QString& other : found)
        if (other.size() == file.size() && other.startsWith(file.left(dot + 1)) &&
            other.mid(dot + 1).compare(file.mid(dot + 1), Qt::CaseInsensitive) == 0)
            return name.left(name.size() - file.size()) + other;
    return name;
}

} // namespace

std::string RewriteNameForFilter(const std::string& shown, int index, const std::vector<std::string>& extensions)
{
    const int count = static_cast<int>(extensions.size());
    if (shown.empty() || index < 1 || index >= count - 1)
        return shown;
    const size_t slash = shown.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = shown.find_last_of('.');
    const std::string title = dot == std::string::npos || dot < nameStart ? shown : shown.substr(0, dot);
    return title + extensions[static_cast<size_t>(index)];
}

CFileDialogExt::CFileDialogExt(QWidget* parent) : QFileDialog(parent)
{
    // Our own dialog, so that the name field can follow the type; the overwrite question stays.
    setOption(QFileDialog::DontUseNativeDialog, true);
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) { OnTypeChange(filter); });
}

QString CFileDialogExt::ShownName() const
{
    const QLineEdit* field = NameField(*this);
    return field ? field->text() : QString();
}

int CFileDialogExt::FilterIndex(const QString& shownFilter) const
{
    // The type list shows the filters' names alone when their patterns are hidden, and that is
    // the text the dialog reports: the list's own position tells the filter.
    if (const auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        if (types->currentIndex() >= 0 && types->count() == nameFilters().size())
            return types->currentIndex() + 1;
    return static_cast<int>(nameFilters().indexOf(shownFilter.isEmpty() ? selectedNameFilter() : shownFilter)) + 1;
}

void CFileDialogExt::OnTypeChange(const QString& filter)
{
    QLineEdit* field = NameField(*this);
    if (!field)
        return;
    const std::string shown = field->text().toStdString();
    const int index = FilterIndex(filter);
    std::string name = RewriteNameForFilter(shown, index, m_filterExtensions);
    if (index >= 1 && index + 1 < static_cast<int>(m_filterExtensions.size()) && !name.empty())
        name = SpellingInFolder(directory(), QString::fromStdString(name)).toStdString();
    if (name != shown)
        field->setText(QString::fromStdString(name));
}
