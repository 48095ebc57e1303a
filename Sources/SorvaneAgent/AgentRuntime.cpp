/*
 * Reads newline-ended request lines from an input descriptor, queues them, and serves them one at
 * a time, answering each on the output. Lines that only edit stored turns, or cannot be read, are
 * answered at once. Any other line begins a job that goes to a cloud chat stream, a local
 * llama-server, or the on-device bridge. Each job ends through complete() or fail(), which clear
 * the job, stop its work and schedule the next line. A single-shot deadline bounds each job, and
 * once input has ended and nothing is left, stop() emits ended().
 */
#include "SorvaneAgent/AgentRuntime.h"

#include "SorvaneAgent/ChatStream.h"
#include "SorvaneAgent/CloudProvider.h"
#include "SorvaneAgent/SessionStore.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace sorvane::agent {

namespace {

// A request line longer than this is not read (a selected text of many megabytes).
constexpr qsizetype maxLineBytes = qsizetype(64) * 1024 * 1024;

// The variable must hold a whole number of milliseconds above zero: "1500" gives 1500 ms, while
// "0", "-5", "abc" or an unset variable keep the fallback.
std::chrono::milliseconds environmentLimit(const char *variable, std::chrono::milliseconds fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(variable).toLongLong(&ok);
    return ok && value > 0 ? std::chrono::milliseconds(value) : fallback;
}

// The user's proxy settings (http_proxy, https_proxy, no_proxy) for the cloud, never for
// the local model server.
class ProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

// Short diagnostics only: never a key, a request or an answer.
void diagnostic(const char *text)
{
    std::fprintf(stderr, "sorvane-agent: %s\n", text);
}

// The cloud providers break out of the switch to the shared "Connecting to <provider> · <name>"
// text.
QString loadingDetail(const ModelInfo &model)
{
    switch (model.provider) {
    case Provider::AppleSystem:
        return QStringLiteral("Checking the on-device model");
    case Provider::LlamaCpp:
        return QStringLiteral("Loading ") + model.name;
    case Provider::OpenAI:
    case Provider::Gemini:
    case Provider::Mistral:
        break;
    }
    return QStringLiteral("Connecting to ") + providerName(model.provider) + QStringLiteral(" · ") + model.name;
}

} // namespace

// Each limit keeps its default unless its variable holds a positive number.
AgentRuntime::Limits AgentRuntime::Limits::fromEnvironment()
{
    Limits limits;
    limits.firstByte = environmentLimit("SORVANE_AGENT_FIRST_BYTE_TIMEOUT_MS", limits.firstByte);
    limits.modelLoad = environmentLimit("SORVANE_AGENT_MODEL_LOAD_TIMEOUT_MS", limits.modelLoad);
    limits.request = environmentLimit("SORVANE_AGENT_REQUEST_TIMEOUT_MS", limits.request);
    return limits;
}

// m_llama is given m_network's address, so it relies on m_network being constructed before it.
// Every signal handler below ignores its report when no job is in hand, because a report can
// arrive after the job has already completed or failed.
AgentRuntime::AgentRuntime(int inputFd, int outputFd, Limits limits, QObject *parent)
    : QObject(parent), m_inputFd(inputFd), m_output(outputFd), m_limits(limits), m_llama(&m_network)
{
    m_network.setProxyFactory(new ProxyFactory);
    m_llama.setLoadLimit(m_limits.modelLoad);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_job)
            fail(m_job->modelName + QStringLiteral(" did not finish in time. Try again, or choose a faster model."));
    });
    // Both report after prepare()/start() returned, and only for the work in hand.
    connect(&m_llama, &LlamaServer::ready, this, [this] {
        if (!m_job)
            return;
        markGenerating();
        const ModelInfo &model = *m_job->request.model;
        // The answer is capped at half the context, and at maxLocalAnswerTokens. With no context
        // given, LlamaServer's default is used: a context of 8192 would allow up to 4096 tokens if
        // that is below the cap.
        const int context = model.contextTokens.value_or(LlamaServer::defaultContextTokens);
        // A model that never stops is stopped at a length, and the answer reported as cut short.
        QJsonObject body{{QStringLiteral("messages"), chatMessages(m_job->prompt)},
                         {QStringLiteral("max_tokens"), std::min(maxLocalAnswerTokens, context / 2)}};
        if (!model.officialName.isEmpty())
            body.insert(QStringLiteral("model"), model.officialName);
        // The model has loaded ("generating" is out); reading a long prompt may take a while
        // before the first token, and only the request's deadline limits it.
        ChatStream::Options options;
        options.url = QUrl(m_llama.baseUrl().toString() + QStringLiteral("/v1/chat/completions"));
        options.body = body;
        options.serviceName = QStringLiteral("llama-server");
        options.firstByteLimit = std::chrono::milliseconds(0);
        options.dropLeadingThought = true;
        options.modelName = m_job->modelName;
        options.unreachableMessage = QStringLiteral("The server of ") + m_job->modelName +
                                     QStringLiteral(" stopped. Try the Command again.");
        stream(new ChatStream(&m_network, std::move(options), this));
    });
    connect(&m_llama, &LlamaServer::failed, this, [this](const QString &message) {
        if (m_job)
            fail(message);
    });
    connect(&m_bridge, &BridgeRunner::answered, this, [this](const QString &text) {
        if (!m_job)
            return;
        // The bridge answers in one piece: one delta with all of it.
        if (!text.trimmed().isEmpty())
            m_output.delta(m_job->request.requestID, text);
        // An answer that is empty or only whitespace sends no delta, and complete() then turns it
        // into an empty-answer failure.
        complete(text);
    });
    connect(&m_bridge, &BridgeRunner::failed, this, [this](const QString &message) {
        if (m_job)
            fail(message);
    });
}

// stopWork() leaves the server to m_llama.stop(), which is also called here.
AgentRuntime::~AgentRuntime()
{
    stopWork();
    m_llama.stop();
}

// Input is read only after this is called; the notifier is owned by the runtime.
void AgentRuntime::start()
{
    m_notifier = new QSocketNotifier(m_inputFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &AgentRuntime::readInput);
}

void AgentRuntime::readInput()
{
    // Each activation reads at most 64 KiB. An interrupted or would-block read waits for the next
    // activation, while end of file or any other error counts as the end of input.
    char chunk[64 * 1024];
    const ssize_t count = ::read(m_inputFd, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        endOfInput();
        return;
    }
    m_inputBuffer.append(chunk, count);
    takeLines();
}

// Complete lines are moved to the queue and the unfinished tail stays buffered. For example,
// "a\n\nb" queues "a", drops the empty line and keeps "b". When the skip flag is set, the first
// line found is the remainder of an overlong line and is dropped without an answer.
void AgentRuntime::takeLines()
{
    qsizetype start = 0;
    for (qsizetype newline = m_inputBuffer.indexOf('\n'); newline >= 0;
         newline = m_inputBuffer.indexOf('\n', start)) {
        if (m_skippingLine)
            m_skippingLine = false;
        else if (newline > start)
            m_lines.push_back(m_inputBuffer.mid(start, newline - start));
        start = newline + 1;
    }
    m_inputBuffer.remove(0, start);
    // A tail past 64 MiB is discarded. Only the first overflow of a line queues the empty marker;
    // later overflows of the same line just clear the buffer again.
    if (m_inputBuffer.size() > maxLineBytes) {
        m_inputBuffer.clear();
        if (!m_skippingLine) {
            m_skippingLine = true;
            m_lines.push_back(QByteArray()); // answered as an unreadable line, in its turn
        }
    }
    scheduleNext();
}

void AgentRuntime::endOfInput()
{
    // The application closes the input once it has sent all it wants answered: what came is
    // answered (each within its deadline), then the runtime stops.
    m_inputEnded = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    // A tail that belongs to an overlong line is dropped rather than answered a second time.
    if (!m_inputBuffer.isEmpty() && !m_skippingLine)
        m_lines.push_back(std::exchange(m_inputBuffer, {})); // a last line without its newline
    m_inputBuffer.clear();
    scheduleNext();
    stopIfDone();
}

void AgentRuntime::stopIfDone()
{
    // Queued lines are abandoned once the output is closed, since they could no longer be
    // answered.
    if (m_inputEnded && !m_job && (m_lines.empty() || !m_output.isOpen()))
        stop();
}

// The m_stopped guard makes repeated calls harmless, so ended() is emitted once.
void AgentRuntime::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_lines.clear();
    stopWork();
    m_job.reset();
    m_llama.stop();
    Q_EMIT ended();
}

void AgentRuntime::scheduleNext()
{
    // At most one zero-delay call is pending at a time. complete() and fail() run inside signal
    // handlers, and deferring serveNext() lets those handlers unwind before the next job begins.
    if (m_nextScheduled || m_job || m_lines.empty())
        return;
    m_nextScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_nextScheduled = false;
        serveNext();
    });
}

void AgentRuntime::serveNext()
{
    // Errors, turn edits and Other requests are answered in place and the loop continues. It ends
    // when a job begins, the queue empties, the runtime stops or the output closes.
    while (!m_job && !m_stopped && !m_lines.empty() && m_output.isOpen()) {
        const QByteArray line = std::move(m_lines.front());
        m_lines.pop_front();
        std::variant<AgentRequest, RequestProblem> decoded = decodeRequestLine(line);
        if (const auto *problem = std::get_if<RequestProblem>(&decoded)) {
            diagnostic("a request line could not be read");
            m_output.error(problem->requestID, problem->message, QStringLiteral("invalidRequest"));
            continue;
        }
        AgentRequest request = std::get<AgentRequest>(std::move(decoded));
        if (request.command == AgentRequest::Command::Other)
            continue; // never sent by the application; nothing to answer
        if (request.command == AgentRequest::Command::ForgetTurns || request.command == AgentRequest::Command::KeepTurns) {
            changeTurns(request);
            continue;
        }
        begin(std::move(request));
    }
    stopIfDone();
}

void AgentRuntime::changeTurns(const AgentRequest &request)
{
    // remove() returns nothing on success, which is answered as completed with an empty text.
    const SessionStore store(request.sessionPath);
    const std::optional<QString> message =
        store.remove(request.conversationIDs, request.command == AgentRequest::Command::KeepTurns);
    if (message) {
        diagnostic("the turns of deleted conversations could not be removed");
        m_output.error(request.requestID, *message);
        return;
    }
    m_output.completed(request.requestID, QString());
}

void AgentRuntime::begin(AgentRequest request)
{
    // The job is set before any check so that fail() has a request ID to answer.
    m_job = Job{};
    Job &job = *m_job;
    job.request = std::move(request);
    const AgentRequest &req = job.request;
    if (!req.model) {
        job.modelName = QStringLiteral("The writing model");
        fail(QStringLiteral("Choose a writing model."));
        return;
    }
    job.modelName = req.model->name.isEmpty() ? QStringLiteral("The writing model") : req.model->name;
    m_output.phase(req.requestID, QStringLiteral("loadingModel"), loadingDetail(*req.model));
    // The deadline is started before the session and prompt checks, so it covers the whole job,
    // including model loading.
    m_deadline.start(m_limits.request);

    QList<Turn> history;
    // A session needs both a path and a conversation ID. An ephemeral session may still be read
    // for Continue but never gets turns written.
    const bool hasSession = !req.sessionPath.isEmpty() && !req.conversationID.isEmpty();
    job.keepTurns = hasSession && !req.ephemeralSession;
    if (hasSession) {
        const SessionStore store(req.sessionPath);
        // A damaged store would stop every Command: it is moved aside, once, and the user told.
        if (job.keepTurns || req.command == AgentRequest::Command::Continue) {
            if (const std::optional<QString> setAside = store.setAsideIfUnreadable())
                m_output.warning(req.requestID, *setAside);
        }
        if (req.command == AgentRequest::Command::Continue) {
            std::variant<QList<Turn>, QString> turns = store.turns(req.conversationID);
            if (const auto *message = std::get_if<QString>(&turns)) {
                fail(*message);
                return;
            }
            history = std::get<QList<Turn>>(std::move(turns));
            // Without them the model would answer the follow-up alone, and the answer would
            // replace what was pasted as if it were the next turn.
            if (history.isEmpty() || m_incompleteConversations.contains(req.conversationID.toUpper())) {
                fail(QStringLiteral("The earlier turns of this conversation are gone, so it cannot be continued. "
                                    "Start a new Command."),
                     QStringLiteral("conversationGone"));
                return;
            }
        } else if (job.keepTurns) {
            // Found out before the model works, not after: the file is never overwritten.
            if (const std::optional<QString> message = store.checkWritable()) {
                fail(*message);
                return;
            }
        }
    }

    std::variant<ChatPrompt, QString> prompt = buildPrompt(req, history);
    if (const auto *message = std::get_if<QString>(&prompt)) {
        // Only an attachment stops the prompt; the app then leaves the turn out of follow-ups.
        fail(*message, QStringLiteral("attachmentUnreadable"));
        return;
    }
    job.prompt = std::get<ChatPrompt>(std::move(prompt));

    // Every provider case returns, so each job reaches exactly one runner.
    switch (req.model->provider) {
    case Provider::OpenAI:
    case Provider::Gemini:
    case Provider::Mistral:
        runCloud();
        return;
    case Provider::LlamaCpp:
        runLocal();
        return;
    case Provider::AppleSystem:
        runOnDevice();
        return;
    }
}

void AgentRuntime::runCloud()
{
    const AgentRequest &req = m_job->request;
    const Provider provider = req.model->provider;
    // Surrounding whitespace is trimmed first, so a key of only spaces counts as missing.
    const QString key = req.cloudAPIKey.trimmed();
    if (key.isEmpty()) {
        fail(QStringLiteral("Add your ") + providerName(provider) + QStringLiteral(" API key before using this model."));
        return;
    }
    // A line break or other control character in the key would end its header and start another.
    for (const QChar c : key) {
        // The checks reject C0 controls, DEL, and anything else Qt classes as a control character,
        // such as U+0080–U+009F.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) {
            fail(provider == Provider::OpenAI ? QStringLiteral("Enter a valid OpenAI API key beginning with sk-.")
                                              : QStringLiteral("Enter a valid ") + providerName(provider) +
                                                    QStringLiteral(" API key."));
            return;
        }
    }
    QJsonObject body{{QStringLiteral("model"), req.model->officialName},
                     {QStringLiteral("messages"), chatMessages(m_job->prompt)}};
    // reasoning_effort is sent only when providerReasoningEffort yields a value for this provider
    // and request.
    if (const std::optional<QString> effort = providerReasoningEffort(provider, req.reasoningEffort))
        body.insert(QStringLiteral("reasoning_effort"), *effort);
    ChatStream::Options options;
    options.url = chatCompletionsUrl(provider);
    options.apiKey = key;
    options.body = body;
    options.serviceName = providerName(provider);
    options.firstByteLimit = m_limits.firstByte;
    options.modelName = m_job->modelName;
    stream(new ChatStream(&m_network, std::move(options), this));
}

void AgentRuntime::runLocal()
{
    const AgentRequest &req = m_job->request;
    // The application names the program it found; without one the runtime looks as it does.
    QString program = req.llamaServerPath;
    if (program.isEmpty())
        program = qEnvironmentVariable("SORVANE_LLAMA_SERVER_PATH");
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("llama-server"));
    // The projector is passed only for a model that takes images.
    LlamaServer::Setup setup{program, req.modelPath, req.model->takesImages ? req.projectorPath : QString(),
                             m_job->modelName, req.model->contextTokens.value_or(LlamaServer::defaultContextTokens)};
    m_llama.prepare(setup);
}

void AgentRuntime::runOnDevice()
{
    // The bridge gives no separate sign that it has begun answering, so the phase is reported
    // before it starts.
    markGenerating();
    m_bridge.start(m_job->request.appleBridgePath, m_job->prompt.system, singlePrompt(m_job->prompt));
}

void AgentRuntime::stream(ChatStream *chat)
{
    // The stream is kept in m_stream so that stopWork() can abort it. Only a context-too-large
    // failure gets a code; every other failure is sent without one.
    m_stream = chat;
    connect(chat, &ChatStream::responding, this, &AgentRuntime::markGenerating);
    connect(chat, &ChatStream::delta, this, [this](const QString &text) {
        if (m_job)
            m_output.delta(m_job->request.requestID, text);
    });
    connect(chat, &ChatStream::finished, this, &AgentRuntime::complete);
    connect(chat, &ChatStream::failed, this, [this](const QString &message, ChatStream::Failure failure) {
        fail(message, failure == ChatStream::Failure::ContextTooLarge ? QStringLiteral("contextTooLarge") : QString());
    });
    chat->start();
}

void AgentRuntime::markGenerating()
{
    // The generating phase is sent at most once per job, although ChatStream and the local server
    // may both trigger it.
    if (!m_job || m_job->generating)
        return;
    m_job->generating = true;
    m_output.phase(m_job->request.requestID, QStringLiteral("generating"));
}

void AgentRuntime::complete(const QString &answer)
{
    if (!m_job)
        return;
    // The ID is copied because the job is reset before the answer is sent.
    const QString requestID = m_job->request.requestID;
    if (answer.trimmed().isEmpty()) {
        fail(m_job->modelName + QStringLiteral(" returned an empty answer. Try again."));
        return;
    }
    if (m_job->keepTurns) {
        const SessionStore store(m_job->request.sessionPath);
        const QList<Turn> turns{{Turn::Role::User, m_job->prompt.userText}, {Turn::Role::Assistant, answer}};
        // A run begins its conversation anew (the application runs afresh a conversation that
        // has no answer of its own): turns kept of an answer it never took are not carried on.
        const bool afresh = m_job->request.command == AgentRequest::Command::Run;
        const QString conversation = m_job->request.conversationID.toUpper();
        // A failed append marks the conversation, so a later Continue fails with conversationGone.
        // Only a successful Run clears the mark; a successful Continue leaves it in place.
        if (const std::optional<QString> message = store.append(conversation, turns, afresh)) {
            m_incompleteConversations.insert(conversation);
            m_output.warning(requestID, *message);
        } else if (afresh) {
            m_incompleteConversations.remove(conversation);
        }
    }
    stopWork();
    m_job.reset();
    m_output.completed(requestID, answer);
    scheduleNext();
    stopIfDone();
}

void AgentRuntime::fail(const QString &message, const QString &code)
{
    // Without a job there is nothing to answer, so a late deadline, server or bridge report after
    // completion is ignored.
    if (!m_job)
        return;
    const QString requestID = m_job->request.requestID;
    stopWork();
    m_job.reset();
    m_output.error(requestID, message, code);
    scheduleNext();
    stopIfDone();
}

void AgentRuntime::stopWork()
{
    m_deadline.stop();
    // The stream is disconnected before abort() so that any signal from aborting cannot reach
    // complete() or fail(). It is deleted later because this may run inside one of its own
    // signals.
    if (ChatStream *chat = m_stream.data()) {
        m_stream = nullptr;
        chat->disconnect(this);
        chat->abort();
        chat->deleteLater();
    }
    m_bridge.abort();
    m_llama.forget();
}

} // namespace sorvane::agent
