/*
 * Feeds the speech-model and writing-model sheets from the state's model stores. Each list is
 * rebuilt whole from the store and the state whenever a connected signal fires, then handed to
 * replaceRows. Speech rows pair each catalogue model with the rules' SpeechRow plus failure texts.
 * Writing rows put one header per section before the models of that section. Until setState is
 * given a state, refresh yields an empty list; data serves roles from the stored rows, and rowData
 * gives QML one row as a map.
 */
#include "ModelRows.h"

namespace sorvane {

using namespace ModelSheetRules;

namespace {

// Calls data() once per role name, so the map always carries the same roles as roleNames without
// listing them twice.
QVariantMap mapOf(const QAbstractItemModel &model, int row)
{
    QVariantMap map;
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), model.data(model.index(row, 0), it.key()));
    return map;
}

} // namespace

// ---- Speech models -------------------------------------------------------------

SpeechModelRows::SpeechModelRows(QObject *parent) : KeyedListModel(parent)
{
    // count is rowCount, and only inserting and removing rows change it, so these two signals
    // serve as its notification; rows changed in place leave it alone.
    connect(this, &QAbstractItemModel::rowsInserted, this, &SpeechModelRows::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &SpeechModelRows::countChanged);
}

void SpeechModelRows::setState(AppState *state)
{
    if (m_state == state)
        return;
    // Every connection from the old store to this model is dropped first; otherwise a former
    // state's store would keep triggering refreshes.
    if (m_state)
        disconnect(&m_state->modelStore(), nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        ModelStore &store = m_state->modelStore();
        connect(&store, &ModelStore::revisionChanged, this, &SpeechModelRows::refresh);
        connect(&store, &ModelStore::progressChanged, this, &SpeechModelRows::refresh);
        connect(&store, &ModelStore::activeDownloadsChanged, this, &SpeechModelRows::refresh);
        connect(&store, &ModelStore::failuresChanged, this, &SpeechModelRows::refresh);
        // A file removed while no one watched: looked at again as the list appears.
        store.recheck();
    }
    Q_EMIT stateChanged();
    // Runs even when the new state is null, which empties the list.
    refresh();
}

void SpeechModelRows::setSelectedID(const QString &id)
{
    // The same id returns early, so rebinding QML to an unchanged value rebuilds nothing.
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
    refresh();
}

void SpeechModelRows::refresh()
{
    QList<SpeechModelListRow> rows;
    if (m_state) {
        const ModelStore &store = m_state->modelStore();
        for (const SpeechModel &model : store.catalog()) {
            // Inputs per model: whether its file is present, whether a download for its id is
            // active, its progress (0.0 when none is recorded), and whether it is the selection.
            SpeechRow row = speechRow(model, store.isPresent(model), store.activeDownloads().contains(model.id),
                                      store.progress().value(model.id, 0.0), model.id == m_selectedID);
            // Uses the store's recorded failure for this id, or the default value when there is
            // none.
            row.failure = downloadFailure(store.failures().value(model.id));
            // The engine could not load the file: "Get" fetches it again over it.
            if (!row.downloading && store.isUnloadable(model)) {
                row.control = TrailingControl::Get;
                if (row.failure.isEmpty())
                    row.failure = unloadableModelFile();
            }
            // After a failure too: the file put in by hand is said not to be a model.
            if (const SpeechModelFile file = store.file(model);
                !row.downloading && file.state == SpeechModelFile::State::NotAModel) {
                // Example: "Download failed" becomes "Download failed." and then gets a space and
                // the not-a-model text. An empty failure takes the not-a-model text alone, with no
                // leading space.
                if (!row.failure.isEmpty() && !row.failure.endsWith(QLatin1Char('.')))
                    row.failure += QLatin1Char('.');
                row.failure += (row.failure.isEmpty() ? QString() : QStringLiteral(" ")) + notAModelFile(file.size);
            }
            rows.append({model, row});
        }
    }
    // The list is always replaced whole, even with an empty list when there is no state.
    replaceRows(rows);
}

std::optional<SpeechRow> SpeechModelRows::rowOf(const QString &modelID) const
{
    // A linear search; the first row with this id wins.
    for (const SpeechModelListRow &row : rows())
        if (row.model.id == modelID)
            return row.row;
    return std::nullopt;
}

QVariantMap SpeechModelRows::rowData(const QString &modelID) const
{
    // An unknown id gives an empty map, which QML sees as an object with no properties.
    for (int i = 0; i < rows().size(); ++i)
        if (rows().at(i).model.id == modelID)
            return mapOf(*this, i);
    return {};
}

QVariant SpeechModelRows::data(const QModelIndex &index, int role) const
{
    // Out-of-range rows give an invalid QVariant, which QML reads as undefined.
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const SpeechModel &model = rows().at(index.row()).model;
    const SpeechRow &row = rows().at(index.row()).row;
    switch (role) {
    case ModelIdRole: return model.id;
    case NameRole: return model.name;
    case DetailRole: return row.detail;
    // Joins organization and official name with a middle dot: "A" and "B" give "A · B".
    case MakerLineRole: return QString(model.organization + QStringLiteral(" \u00b7 ") + model.officialName);
    case LanguagesRole: return model.languageSummary;
    case SizeRole: return model.sizeLabel;
    case SpeedRole: return model.speedRating();
    case QualityRole: return model.qualityRating();
    case InstalledRole: return row.installed;
    case DownloadingRole: return row.downloading;
    case ProgressRole: return row.progress;
    // Text made from the same progress value that ProgressRole returns, so the two always agree.
    case PercentRole: return percentText(row.progress);
    case SelectedRole: return row.selected;
    // The control enum goes out as an int, for QML to compare with numbers.
    case ControlRole: return int(row.control);
    case ControlTitleRole: return controlTitle(row.control);
    case StatusRole: return row.status;
    case RemovableRole: return row.removable;
    case RecommendedRole: return row.recommended;
    case FailureRole: return row.failure;
    }
    return {};
}

QHash<int, QByteArray> SpeechModelRows::roleNames() const
{
    return {{ModelIdRole, "modelId"},     {NameRole, "name"},           {DetailRole, "detail"},
            {MakerLineRole, "makerLine"}, {LanguagesRole, "languages"}, {SizeRole, "size"},
            {SpeedRole, "speed"},         {QualityRole, "quality"},     {InstalledRole, "installed"},
            {DownloadingRole, "downloading"}, {ProgressRole, "progress"}, {PercentRole, "percent"},
            {SelectedRole, "selected"},   {ControlRole, "control"},     {ControlTitleRole, "controlTitle"},
            {StatusRole, "status"},       {RemovableRole, "removable"}, {RecommendedRole, "recommended"},
            {FailureRole, "failure"}};
}

// ---- Writing models ------------------------------------------------------------

WritingModelRows::WritingModelRows(QObject *parent) : KeyedListModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &WritingModelRows::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &WritingModelRows::countChanged);
}

void WritingModelRows::setState(AppState *state)
{
    if (m_state == state)
        return;
    if (m_state) {
        // Both the old store's and the old state's connections are dropped, because refresh
        // listens to both.
        disconnect(&m_state->agentModelStore(), nullptr, this, nullptr);
        disconnect(m_state, nullptr, this, nullptr);
    }
    m_state = state;
    if (m_state) {
        AgentModelStore &store = m_state->agentModelStore();
        connect(&store, &AgentModelStore::revisionChanged, this, &WritingModelRows::refresh);
        connect(&store, &AgentModelStore::progressChanged, this, &WritingModelRows::refresh);
        connect(&store, &AgentModelStore::activeDownloadsChanged, this, &WritingModelRows::refresh);
        connect(&store, &AgentModelStore::customModelsChanged, this, &WritingModelRows::refresh);
        connect(&store, &AgentModelStore::failuresChanged, this, &WritingModelRows::refresh);
        connect(m_state, &AppState::selectedAgentModelChanged, this, &WritingModelRows::refresh);
        connect(m_state, &AppState::agentSettingsChanged, this, &WritingModelRows::refresh);
        connect(m_state, &AppState::configuredCloudProvidersChanged, this, &WritingModelRows::refresh);
        // Same recheck as the speech rows, so the availability shown reflects the files now on
        // disk.
        store.recheck();
    }
    Q_EMIT stateChanged();
    refresh();
}

void WritingModelRows::refresh()
{
    QList<WritingModelListRow> rows;
    if (m_state) {
        const AgentModelStore &store = m_state->agentModelStore();
        // An empty selection leaves every row unselected.
        const auto selected = m_state->selectedAgentModel();
        // Catalogue first, then custom models, so within a section the catalogue entries come
        // before the custom ones.
        QList<AgentModelDescriptor> all = AgentModelDescriptor::catalog();
        all.append(store.customModels());
        // Fixed section order. Every section appends its header even when no model falls in it.
        for (WritingSection section : {WritingSection::BuiltIn, WritingSection::Local, WritingSection::Cloud}) {
            WritingModelListRow header;
            // The "section:" prefix keeps header keys apart from model ids in the keyed list; a
            // section whose int value is 2 gets "section:2".
            header.id = QStringLiteral("section:") + QString::number(int(section));
            header.isHeader = true;
            // The header's text also depends on whether the store holds an on-device model.
            header.header = sectionHeader(section, store.hasOnDeviceModel());
            rows.append(header);
            for (const AgentModelDescriptor &model : all) {
                // Each pass scans all models and keeps those whose provider maps to this section.
                if (sectionOf(model.provider) != section)
                    continue;
                WritingModelListRow line;
                line.id = model.id;
                line.model = model;
                line.row = writingRow(model, selected && selected->id == model.id,
                                      store.activeDownloads().contains(model.id), store.progress().value(model.id, 0.0),
                                      store.isAvailable(model),
                                      m_state->isAPIKeyConfigured(keyProviderOf(model.provider)));
                line.row.failure = downloadFailure(store.failures().value(model.id));
                rows.append(line);
            }
        }
    }
    replaceRows(rows);
}

std::optional<WritingRow> WritingModelRows::rowOf(const QString &modelID) const
{
    for (const WritingModelListRow &row : rows())
        if (!row.isHeader && row.model.id == modelID)
            return row.row;
    return std::nullopt;
}

QVariantMap WritingModelRows::rowData(const QString &modelID) const
{
    for (int i = 0; i < rows().size(); ++i)
        if (!rows().at(i).isHeader && rows().at(i).model.id == modelID)
            return mapOf(*this, i);
    return {};
}

QVariant WritingModelRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const WritingModelListRow &line = rows().at(index.row());
    switch (role) {
    // Header roles are answered for every row; model rows carry a default header, so these values
    // are empty for them.
    case RowIdRole: return line.id;
    case IsHeaderRole: return line.isHeader;
    case IconRole: return line.header.icon;
    case TitleRole: return line.header.title;
    case HeaderDetailRole: return line.header.detail;
    case TagRole: return line.header.tag;
    }
    // Headers return an invalid QVariant for every model role, since their model and row fields
    // are left at their defaults.
    if (line.isHeader)
        return {};
    switch (role) {
    case ModelIdRole: return line.model.id;
    case NameRole: return line.model.name;
    case DetailRole: return line.row.detail;
    case SpeedRole: return line.model.speedRating();
    case QualityRole: return line.model.qualityRating();
    case SizeRole: return line.row.size;
    case StatusRole: return line.row.status;
    case SelectedRole: return line.row.selected;
    case DownloadingRole: return line.row.downloading;
    case ProgressRole: return line.row.progress;
    case ControlRole: return int(line.row.control);
    case ControlTitleRole: return controlTitle(line.row.control);
    case RemovableRole: return line.row.removable;
    // The provider enum goes out as an int, like the control.
    case KeyProviderRole: return int(line.row.keyProvider);
    case FailureRole: return line.row.failure;
    }
    return {};
}

QHash<int, QByteArray> WritingModelRows::roleNames() const
{
    return {{RowIdRole, "rowId"},       {IsHeaderRole, "isHeader"},   {IconRole, "icon"},
            {TitleRole, "title"},       {HeaderDetailRole, "headerDetail"}, {TagRole, "tag"},
            {ModelIdRole, "modelId"},   {NameRole, "name"},           {DetailRole, "detail"},
            {SpeedRole, "speed"},       {QualityRole, "quality"},     {SizeRole, "size"},
            {StatusRole, "status"},     {SelectedRole, "selected"},   {DownloadingRole, "downloading"},
            {ProgressRole, "progress"}, {ControlRole, "control"},     {ControlTitleRole, "controlTitle"},
            {RemovableRole, "removable"}, {KeyProviderRole, "keyProvider"}, {FailureRole, "failure"}};
}

} // namespace sorvane
