#pragma once
// The project folder: data folder + "presets", holding one ".tov" file per project.
//
// Thread: GUI thread in the desk; the class holds only the path, so any thread may use its own.

#include <QDir>
#include <QString>
#include <QStringList>

class ProjectFolder
{
public:
    // `dataFolder` is the desk's data folder (the folder is not created here).
    explicit ProjectFolder(const QString &dataFolder);

    QDir dir() const { return m_dir; }
    QString path() const { return m_dir.absolutePath(); }
    QString filePath(const QString &fileName) const { return m_dir.absoluteFilePath(fileName); }

    // Creates the folder (and the data folder) when missing; true when it exists afterwards.
    bool ensureExists() const;
    bool exists() const { return m_dir.exists(); }

    // The project files: plain, visible files whose name ends with ".tov" in any case, in the
    // project list order.
    QStringList projectFiles() const;

    // Removes what a killed or crashed save or import of the desk's own left in the folder:
    // "<name>.tov.XXXXXX" (QSaveFile's temporary where the file system has no unnamed temporary
    // files) and ".kvp-copy-XXXXXX" (the copy of an add, a duplicate or an import), six letters or digits in place of the X.
    // Only regular files (never a link, a folder or anything else) modified at least `minAgeMs`
    // ago: a younger one may belong to a save still running in another desk on the same folder.
    // Returns the names removed.
    static constexpr qint64 StaleTemporaryAgeMs = 60 * 1000;
    QStringList removeStaleTemporaries(qint64 minAgeMs = StaleTemporaryAgeMs) const;
    // Whether `fileName` is named as one of those temporaries.
    static bool isTemporaryName(const QString &fileName);

    // The name of an entry of the folder equal to `fileName` ignoring case, else empty. Names
    // that differ only in case are one file on some file systems, so they count as the same.
    QString existingEntry(const QString &fileName) const;
    bool containsIgnoringCase(const QString &fileName) const { return !existingEntry(fileName).isEmpty(); }

private:
    QDir m_dir;
};
