#pragma once

#include "State/AppState.h"
#include "MainWindow/HomeAttention.h"
#include "MainWindow/KeyedListModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace sorvane {

// The home screen's "Needs you" list over the application state: rebuilt whenever a
// value it depends on is published, row by row; each row's button runs its action.
// Beside it, what the screen says of the Dictation shortcut, which the system may have
// refused.
class HomeAttentionModel : public KeyedListModel<AttentionItem> {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sorvane::AppState *state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString readinessLabel READ readinessLabel NOTIFY summaryChanged)
    Q_PROPERTY(bool readinessActive READ readinessActive NOTIFY summaryChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY summaryChanged)
    Q_PROPERTY(QString promiseLine READ promiseLine NOTIFY summaryChanged)
    Q_PROPERTY(QString commandShortcut READ commandShortcut NOTIFY summaryChanged)

public:
    enum Role { ItemIdRole = Qt::UserRole + 1, TitleRole, DetailRole, ActionTitleRole, SecondaryActionTitleRole, HintRole };

    explicit HomeAttentionModel(QObject *parent = nullptr);

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    int count() const { return rowCount(); }
    QString readinessLabel() const;
    bool readinessActive() const;
    QString headline() const;
    QString promiseLine() const;
    QString commandShortcut() const;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // What the list reads of the state. `globalShortcutsAvailable` false (a Wayland
    // session) lists no refused shortcut: none can be had, which Home says otherwise.
    static AttentionInputs inputsOf(const AppState &state, bool globalShortcutsAvailable = true);
    // The state's global shortcuts that do not work (AppState::shortcutRefusal: refused by
    // the system, or lost to another of ours on the same keys), in the order of their
    // recorders in the settings.
    static QList<RefusedShortcut> refusedShortcutsOf(const AppState &state);

    // Runs the action of the item with this id (the row's button).
    Q_INVOKABLE void activate(const QString &itemId);
    // Runs its second action, when it has one.
    Q_INVOKABLE void activateSecondary(const QString &itemId);
    // Reads the state again: the model file's presence is a file-system test that no
    // signal announces.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void stateChanged();
    void countChanged();
    void summaryChanged();

private:
    // The keys Home names for a shortcut: the desktop's where it holds them, else the setting's.
    QString shownKeys(const QString &recorder) const;
    void run(AttentionAction action, const AttentionItem &item);
    std::optional<RefusedShortcut> refusal(const QString &recorder) const;
    // A download tells of every read it makes; the list is rebuilt when its shown
    // percentage changes.
    void downloadProgressed();

    QPointer<AppState> m_state;
    QList<RefusedShortcut> m_refused;
    // "Open models folder" found no program to open it (told in the item until it does).
    bool m_modelsFolderNotOpened = false;
    // The missing speech model being downloaded, and its percentage as the list shows it.
    QString m_downloadShownID;
    QString m_downloadShownPercent;
};

} // namespace sorvane
