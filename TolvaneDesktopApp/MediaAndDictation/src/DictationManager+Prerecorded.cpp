/*
 * Uploads finished recordings to the transcription service and turns the replies into text. Raw
 * samples are wrapped as WAV and sent in one request when small, otherwise in overlapping chunks,
 * one after another, whose texts are joined. Both ways go through transcribeSingleWithRetries,
 * which makes up to three attempts and reports a lasting failure as an empty optional. A saved
 * recording is read back from the recordings folder by its id and takes the same route, with its
 * outcome, good or bad, returned as a DictationStopResult. The free helpers build the form body,
 * plan the chunks and pull a readable message out of an error reply.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cerrno>
#include <utility>

#include "DictationManagerSteps.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/UTF8.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationRecordings.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/WAVEncoder.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::MediaAndDictation {

// The upload's reply body.
struct PrerecordedTranscriptionResponse {
  std::string text;
  // Optional so that a reply without this key still decodes; the plain text then serves as the raw
  // one too.
  std::optional<std::string> raw_text;  // NOLINT(readability-identifier-naming): the reply's key
};
// Ties the members to the reply's keys by name, so renaming a member changes which key is read.
BOOST_DESCRIBE_STRUCT(PrerecordedTranscriptionResponse, (), (text, raw_text))

namespace {

constexpr const char* kRetriesFunction = "transcribeSingleWithRetries(wavData:accessToken:language:host:prompt:)";
constexpr const char* kRetrySavedFunction =
    "retrySavedRecordingTranscription(transcriptionId:accessToken:language:host:)";
// Keeps a long reply, such as a whole error page, from filling a log entry.
constexpr std::size_t kMessageCharacters = 300;
// Limits both the JSON parser and the recursion of searchMessage, so a deeply nested reply cannot
// exhaust the stack.
constexpr std::size_t kMaximumSearchDepth = 256;
// At 16 kHz, mono and 16 bits, a second takes 32,000 bytes, so 10,485,760 bytes hold about 327
// seconds.
constexpr std::size_t kSingleUploadLimit = std::size_t{10} * 1024 * 1024;
// 300 seconds at 16 kHz. As 9,600,000 bytes of audio plus the WAV header, a full chunk stays below
// the single upload limit; raise one only with an eye on the other.
constexpr std::size_t kChunkSamples = 4'800'000;
// 160,000 samples shorter than a chunk, so neighbouring chunks share 10 seconds and a word cut at
// the end of one is whole in the next. A stride longer than the chunk would skip audio.
constexpr std::size_t kChunkStride = 4'640'000;
// A saved recording is one WAV file: its header and at most 4 GiB of audio.
constexpr std::uint64_t kMaximumRecordingFileBytes = (std::uint64_t{4} << 30) + kWAVHeaderBytes;

// Blank text counts as no message, which lets searchMessage go on to the next candidate.
std::optional<std::string> usableText(std::string_view text) {
  auto trimmed = trimmingWhitespacesAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return characterPrefix(trimmed, kMessageCharacters);
}

// Searches depth first for a usable string. Objects are entered only through the four keys, arrays
// element by element: in {"code": 5, "error": {"detail": "quota"}} the code is passed over, error
// leads to detail, and the result is quota.
std::optional<std::string> searchMessage(const boost::json::value& value, std::size_t depth) {
  if (depth > kMaximumSearchDepth) return std::nullopt;
  if (value.is_string()) return usableText(value.as_string());
  if (value.is_object()) {
    // The sequence is the priority: message wins over error, but a blank or numeric message falls
    // through to the next key.
    for (const char* key : {"message", "error", "detail", "description"}) {
      if (const auto* inner = value.as_object().if_contains(key))
        if (auto found = searchMessage(*inner, depth + 1)) return found;
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    for (const auto& element : value.as_array())
      if (auto found = searchMessage(element, depth + 1)) return found;
  }
  return std::nullopt;
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The saved recording's bytes: `O_NOFOLLOW`, non-blocking, a regular file
// only, up to the cap. None when there is no file of that name.
std::optional<std::vector<std::uint8_t>> readRecording(const std::string& folder, const std::string& name) {
  const auto path = folder + "/" + name;
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO of that name
  // from holding up the open until a writer appears.
  const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    // Absence is an answer and not an error, so that the caller can tell a recording that is not
    // there from one that cannot be read.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Foundation::throwFileError(errno, path);
  }
  // Closes the descriptor on the throwing ways out as well.
  struct Closer {
    int descriptor;
    ~Closer() { ::close(descriptor); }
  } closer{file};
  struct stat info {};
  // Asks the open descriptor and not the path, so type and size belong to the file being read even
  // if the name is replaced meanwhile.
  if (::fstat(file, &info) != 0) Foundation::throwFileError(errno, path);
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaximumRecordingFileBytes)
    Foundation::throwFileError(EINVAL, path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  // A read may be interrupted or return less than asked, so the loop goes on from the bytes
  // already there. A result of zero before the expected size means the file has shrunk since
  // fstat, and the resize below drops the unfilled tail.
  while (done < bytes.size()) {
    const auto result = ::read(file, bytes.data() + done, bytes.size() - done);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) Foundation::throwFileError(errno, path);
    if (result == 0) break;
    done += static_cast<std::size_t>(result);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::optional<std::string> PrerecordedTranscriptionRequestError::errorDescription() const {
  std::string text = "Prerecorded transcription request failed with status " + std::to_string(statusCode_);
  if (message_) text += ": " + *message_;
  return text;
}

// Counts characters and not bytes, so the cut does not split a multi-byte character. A count
// beyond the end returns the whole text, which is how SIZE_MAX serves as no limit.
std::string characterPrefix(std::string_view text, std::size_t count) {
  std::string prefix;
  std::size_t taken = 0;
  for (auto character : characters(text)) {
    if (taken++ == count) break;
    prefix += character;
  }
  return prefix;
}

// Prefers a message found inside JSON and falls back to the body as text, so a plain Bad Gateway
// still reaches the log. JSON without a usable message, such as {"code": 5}, is also returned as
// its own text.
std::optional<std::string> errorMessage(const Foundation::Data& body) {
  const auto& bytes = body.bytes();
  if (bytes.empty()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  boost::json::parse_options options;
  options.max_depth = kMaximumSearchDepth;
  boost::system::error_code error;
  auto value = boost::json::parse(text, error, {}, options);
  if (!error && (value.is_object() || value.is_array()))
    if (auto found = searchMessage(value, 0)) return found;
  // The walk is made only for its verdict: a body that does not decode as UTF-8 yields no message.
  if (!Foundation::forEachCodePoint(text, [](char32_t) {})) return std::nullopt;
  return usableText(text);
}

// Two dashes and the boundary open each part, and two more dashes after the last boundary end the
// body. The line break before a boundary belongs to the delimiter and not to the value. The
// boundary must match the one in the Content-Type header and must not occur in the audio or the
// prompt.
std::vector<std::uint8_t> multipartBody(const std::vector<std::uint8_t>& wav, const std::string& boundary,
                                        const std::optional<std::string>& prompt) {
  std::vector<std::uint8_t> body;
  // The 512 bytes are an allowance for the part headers and fixed fields; exceeding it would only
  // cost a reallocation.
  body.reserve(wav.size() + 512 + (prompt ? prompt->size() : 0));
  appendText(body, "--" + boundary + "\r\n");
  appendText(body, "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n");
  appendText(body, "Content-Type: audio/wav\r\n\r\n");
  body.insert(body.end(), wav.begin(), wav.end());
  appendText(body, "\r\n");
  std::vector<std::pair<std::string, std::string>> fields{
      {"model", "whisper-large-v3-turbo"}, {"temperature", "0"}, {"response_format", "json"}};
  if (prompt) fields.emplace_back("prompt", *prompt);
  for (const auto& [name, value] : fields) {
    appendText(body, "--" + boundary + "\r\n");
    appendText(body, "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n");
    appendText(body, value);
    appendText(body, "\r\n");
  }
  appendText(body, "--" + boundary + "--\r\n");
  return body;
}

// Covers the samples with half-open ranges: 10,000,000 samples give 0 to 4,800,000, then 4,640,000
// to 9,440,000, then 9,280,000 to 10,000,000. Zero samples give no range.
std::vector<std::pair<std::size_t, std::size_t>> recordingChunks(std::size_t samples) {
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  for (std::size_t begin = 0; begin < samples; begin += kChunkStride)
    chunks.emplace_back(begin, std::min(begin + kChunkSamples, samples));
  return chunks;
}

Async<PrerecordedTranscriptionResult> DictationManager::transcribePrerecordedSingle(std::vector<std::uint8_t> wavData,
                                                                                    std::string accessToken,
                                                                                    std::optional<std::string> language,
                                                                                    DictationHost host,
                                                                                    std::optional<std::string> prompt) {
  auto url = prerecordedTranscriptionURL(language, host, environment_.service);
  if (!url) throw CommonError(Log::Domains::App{}, "Failed to build prerecorded URL", ErrorSubmission::never);
  if (!environment_.sharedURLSession)
    throw Foundation::NSError(kNSURLErrorDomain, -1009);  // no transport: not connected
  // One value for both header and body. A fresh UUID is most unlikely to turn up inside the audio.
  const auto boundary = environment_.makeBoundary ? environment_.makeBoundary() : Foundation::UUID().uuidString();
  Foundation::URLRequest request(*url, Foundation::URLRequestCachePolicy::useProtocolCachePolicy, 60.0);
  request.httpMethod = "POST";
  request.allHTTPHeaderFields["Authorization"] = "Bearer " + accessToken;
  request.allHTTPHeaderFields["User-Agent"] = environment_.userAgent;
  request.allHTTPHeaderFields["Content-Type"] = "multipart/form-data; boundary=" + boundary;
  request.httpBody = Foundation::Data(multipartBody(wavData, boundary, prompt));
  auto session = environment_.sharedURLSession;
  auto reply = co_await session->data(std::move(request));
  if (!reply.response.statusCode)
    throw CommonError(Log::Domains::App{}, "Prerecorded transcription request returned an unexpected response",
                      ErrorSubmission::never);
  const auto status = *reply.response.statusCode;
  // Tested before decoding, so that an error reply is searched for its message and does not fail
  // as a malformed transcription.
  if (status < 200 || status > 299)
    throw PrerecordedTranscriptionRequestError(url->absoluteString(), status, errorMessage(reply.body));
  // A plain JSON decoder: a missing or mistyped "text" is its decoding
  // error.
  const auto& bytes = reply.body.bytes();
  const auto response = JSONDecoder().decode<PrerecordedTranscriptionResponse>(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  PrerecordedTranscriptionResult result{response.text, response.raw_text.value_or(response.text)};
  co_return result;
}

// Retries after a Foundation error whatever its status, without a pause in between, and logs each
// failed attempt. Exceptions of other types pass straight through to the caller.
Async<std::optional<PrerecordedTranscriptionResult>> DictationManager::transcribeSingleWithRetries(
    std::vector<std::uint8_t> wavData, std::string accessToken, std::optional<std::string> language, DictationHost host,
    std::optional<std::string> prompt) {
  // The prompt shrinks from attempt to attempt: one of 100 characters is sent whole, then cut to
  // 80, then to 60, while one of 70 is shortened only for the third.
  const std::size_t promptCharacters[] = {SIZE_MAX, 80, 60};
  for (std::int64_t attempt = 1; attempt <= 3; ++attempt) {
    std::optional<std::string> attemptPrompt;
    if (prompt) attemptPrompt = characterPrefix(*prompt, promptCharacters[attempt - 1]);
    // Holds a clone, because the caught error ends with its handler and the log entry below still
    // needs it.
    Foundation::AnyError failure;
    try {
      // The audio is copied and not moved, since a further attempt needs it again.
      co_return co_await transcribePrerecordedSingle(wavData, accessToken, language, host, attemptPrompt);
    } catch (const Foundation::Error& error) {
      failure = error.clone();
    }
    Log::Metadata metadata;
    metadata.set("Attempt", Log::MetadataValue(attempt));
    metadata.set("Host", Log::MetadataValue(std::string(rawValue(host))));
    if (language) metadata.set("Language", Log::MetadataValue(*language));
    if (attemptPrompt)
      metadata.set("Prompt Length", Log::MetadataValue(static_cast<std::int64_t>(characterCount(*attemptPrompt))));
    if (const auto* requestError = dynamic_cast<const PrerecordedTranscriptionRequestError*>(failure.get())) {
      metadata.set("Status", Log::MetadataValue(requestError->statusCode()));
      metadata.set("URL", Log::MetadataValue(requestError->url()));
      if (requestError->message()) metadata.set("Error Message", Log::MetadataValue(*requestError->message()));
    } else {
      metadata.set("Error Message", Log::MetadataValue(failure->localizedDescription()));
    }
    log(Log::Level::error, "Prerecorded transcription attempt failed", std::move(metadata), kRetriesFunction,
        std::nullopt, failure);
  }
  co_return std::nullopt;
}

// Expects 16-bit mono samples at 16 kHz, the format written into the WAV header.
Async<std::optional<PrerecordedTranscriptionResult>> DictationManager::transcribePrerecorded(
    std::vector<std::uint8_t> pcmData, std::string accessToken, std::optional<std::string> language,
    DictationHost host) {
  auto wav = encodeWAV(pcmData, 16000, 1, 16);
  if (wav.size() < kSingleUploadLimit)
    co_return co_await transcribeSingleWithRetries(std::move(wav), accessToken, language, host, std::nullopt);
  std::vector<PrerecordedTranscriptionResult> results;
  // Halving turns bytes into samples and drops an odd last byte; doubling the bounds again keeps
  // each cut on a sample boundary.
  for (const auto& [begin, end] : recordingChunks(pcmData.size() / 2)) {
    std::vector<std::uint8_t> samples(pcmData.begin() + static_cast<std::ptrdiff_t>(begin * 2),
                                      pcmData.begin() + static_cast<std::ptrdiff_t>(end * 2));
    std::optional<std::string> prompt;
    // The first chunk goes without a prompt. A later one takes the first 100 characters of the
    // text before it, so the chunks cannot be sent in parallel.
    if (!results.empty()) prompt = characterPrefix(results.back().transcription, 100);
    auto result =
        co_await transcribeSingleWithRetries(encodeWAV(samples, 16000, 1, 16), accessToken, language, host, prompt);
    // A chunk that fails all its attempts ends the upload, but earlier text is kept: if the third
    // of four is lost, the result is the text of the first two.
    if (!result) break;
    results.push_back(std::move(*result));
  }
  if (results.empty()) co_return std::nullopt;
  PrerecordedTranscriptionResult joined = results.front();
  for (std::size_t i = 1; i < results.size(); ++i) {
    joined.transcription += " " + results[i].transcription;
    joined.rawTranscription += " " + results[i].rawTranscription;
  }
  co_return joined;
}

Async<DictationStopResult> DictationManager::retrySavedRecordingTranscription(std::string transcriptionId,
                                                                              std::string accessToken,
                                                                              std::optional<std::string> language,
                                                                              DictationHost host) {
  auto self = shared_from_this();
  auto operation = [self, transcriptionId = std::move(transcriptionId), accessToken = std::move(accessToken),
                    language = std::move(language), host]() mutable -> Async<DictationStopResult> {
    return retrySaved(self, std::move(transcriptionId), std::move(accessToken), std::move(language), host);
  };
  co_return co_await actor_.isolated(std::move(operation));
}

// Takes the manager and the strings by value, so the coroutine owns them across its waits and does
// not depend on the lambda that started it.
Async<DictationStopResult> DictationManager::retrySaved(std::shared_ptr<DictationManager> self,
                                                        std::string transcriptionId, std::string accessToken,
                                                        std::optional<std::string> language, DictationHost host) {
  // Reads no session state and changes none: a retry may run during
  // another dictation.
  const DictationStopResult notFound{"", "", false, std::string("Recording not found")};
  // The id becomes part of a path, so it has to pass this check before a file is opened. A refused
  // id gets the same answer as a missing recording.
  if (!isSafeRecordingIdentifier(transcriptionId) || !self->environment_.recordingsFolder) co_return notFound;
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes = readRecording(*self->environment_.recordingsFolder, transcriptionId + ".wav");
  } catch (const Foundation::Error& error) {
    self->log(Log::Level::error, "Failed to load dictation recording for retry", {}, kRetrySavedFunction, std::nullopt,
              error.clone());
    co_return DictationStopResult{"", "", false, std::string("Failed to load recording")};
  }
  if (!bytes) co_return notFound;
  // The file already carries its WAV header, so it goes up as it is, without encodeWAV and without
  // a prompt.
  auto result = co_await self->transcribeSingleWithRetries(std::move(*bytes), std::move(accessToken),
                                                           std::move(language), host, std::nullopt);
  if (!result) co_return DictationStopResult{"", "", false, std::string("Transcription failed")};
  co_return DictationStopResult{std::move(result->transcription), std::move(result->rawTranscription), false,
                                std::nullopt};
}

}  // namespace tolvane::MediaAndDictation
