// Qt's own texts (standard buttons, file dialogs) in Chinese, like the rest of
// the reader, whatever the desktop's language.
#pragma once

class QCoreApplication;

// Loads Qt's Chinese translations (the qt6-translations-l10n package) into
// `app`. A missing translation leaves Qt's English texts (logged).
void InstallQtTranslations(QCoreApplication& app);
