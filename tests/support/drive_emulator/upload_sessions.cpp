// Resumable upload sessions: started with the metadata, filled by PUTs to
// the session's address (whole, or from the offset the session holds),
// asked what they hold with "Content-Range: bytes */N".
#include "support/drive_emulator/emulator_impl.hpp"

namespace velmora::testing {

namespace {

// "bytes a-b/N" (a range sent) or "bytes */N" (a question); none when the
// header is of neither form.
struct ContentRange {
    // None marks the question form. Both ends are inclusive offsets.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    std::uint64_t total = 0;
};

// Eighteen digits at most stay below 10^18, well inside 64 bits, so the multiplication cannot
// overflow. Signs, blanks and "*" are refused, which means a total of unknown size is too.
std::optional<std::uint64_t> number(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::optional<ContentRange> parse_content_range(const std::string& header) {
    const std::string prefix = "bytes ";
    if (header.rfind(prefix, 0) != 0) return std::nullopt;
    std::string rest = header.substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto total = number(rest.substr(slash + 1));
    if (!total) return std::nullopt;
    ContentRange out{std::nullopt, *total};
    std::string span = rest.substr(0, slash);
    if (span == "*") return out;
    auto dash = span.find('-');
    if (dash == std::string::npos) return std::nullopt;
    auto first = number(span.substr(0, dash));
    auto last = number(span.substr(dash + 1));
    // Refusing a reversed range here keeps the length computed in session_put, last minus first
    // plus one, from wrapping around.
    if (!first || !last || *last < *first) return std::nullopt;
    out.range = std::make_pair(*first, *last);
    return out;
}

Answer resume_incomplete(const std::string& received) {
    Answer a;
    a.status = 308;
    a.content_type = "text/plain; charset=utf-8";
    // The header names the last byte held, so 100 bytes give "bytes=0-99". With nothing held it is
    // left out, since there is no last byte to name and the subtraction would wrap.
    if (!received.empty()) a.headers.emplace_back("Range", "bytes=0-" + std::to_string(received.size() - 1));
    return a;
}

}  // namespace

Answer DriveEmulator::Impl::start_session(const Call& call, const std::string& file_id) {
    nlohmann::json meta = nlohmann::json::object();
    if (!call.req->body.empty()) {
        if (call.req->get_header_value("Content-Type").rfind("application/json", 0) != 0)
            return Answer::error(400, "Unsupported content type", "invalid");
        // With exceptions off, malformed text yields a discarded value, which is no object. The
        // one test below therefore catches both broken JSON and a valid non-object.
        meta = nlohmann::json::parse(call.req->body, nullptr, false);
        if (!meta.is_object()) return Answer::error(400, "Invalid JSON payload received.", "parseError");
    }
    UploadSession s;
    s.method = file_id.empty() ? "POST" : "PATCH";
    s.file_id = file_id;
    s.metadata = std::move(meta);
    s.content_type = call.req->get_header_value("X-Upload-Content-Type");
    if (s.content_type.empty()) s.content_type = "application/octet-stream";
    if (call.req->has_header("X-Upload-Content-Length")) {
        s.length = number(call.req->get_header_value("X-Upload-Content-Length"));
        if (!s.length) return Answer::error(400, "Invalid X-Upload-Content-Length", "invalid");
    }
    std::string upload_id = "emu-upload-" + random_token(24);
    sessions[upload_id] = std::move(s);
    // The session's address keeps the query that started it, as Google's does.
    std::string address = "http://127.0.0.1:" + std::to_string(port) + call.path + "?";
    // An upload_id in the starting query is dropped, because session_put finds the session by that
    // parameter.
    for (const auto& [k, v] : call.query)
        if (k != "upload_id") address += form_encode({{k, v}}) + "&";
    address += "upload_id=" + upload_id;
    Answer a;
    a.status = 200;
    a.body = "";
    a.headers.emplace_back("Location", address);
    return a;
}

// For 250 bytes in two parts, "bytes 0-99/250" is stored and answered with 308; the next part must
// start at 100, and "bytes 100-249/250" reaches the total and calls finish.
Answer DriveEmulator::Impl::session_put(const Call& call, const Finish& finish) {
    auto it = sessions.find(call.param("upload_id").value_or(""));
    if (it == sessions.end()) return Answer::error(404, "Not Found", "notFound");
    UploadSession& s = it->second;
    std::string body = call.req->body;
    // The cut imitates a transfer that broke off. The range is still checked against the full
    // body, so "bytes 0-99/100" cut at 60 passes, stores 60 bytes and is answered with
    // "bytes=0-59", from which the client resumes.
    if (cut_upload_at && body.size() > *cut_upload_at) body.resize(*cut_upload_at);

    std::optional<ContentRange> cr;
    if (call.req->has_header("Content-Range")) {
        cr = parse_content_range(call.req->get_header_value("Content-Range"));
        if (!cr) return Answer::error(400, "Invalid Content-Range header", "invalid");
        if (s.length && cr->total != *s.length)
            return Answer::error(400, "Content-Range total does not match X-Upload-Content-Length", "invalid");
    }
    // A repeated PUT or question after completion gets the file as it is now and adds no content;
    // finish is not run twice. If the file has since gone from the items, the answer is 404.
    if (s.finished) {
        auto f = items.find(*s.finished);
        if (f == items.end()) return Answer::error(404, "Not Found", "notFound");
        return Answer::json(200, resource(f->second));
    }
    if (cr && !cr->range) return resume_incomplete(s.received);  // the question what arrived

    std::uint64_t total = cr ? cr->total : body.size();
    if (cr) {
        if (cr->range->first != s.received.size())
            return Answer::error(400, "Content-Range starts at " + std::to_string(cr->range->first) +
                                          " but the session holds " + std::to_string(s.received.size()) + " bytes",
                                 "invalid");
        // The end is inclusive, so 0-99 needs a body of 100 bytes. Keeping it below the total
        // means the session cannot hold more than was announced.
        if (cr->range->second >= total || cr->range->second - cr->range->first + 1 != call.req->body.size())
            return Answer::error(400, "Content-Range does not match the body", "invalid");
    } else if (!s.received.empty()) {
        return Answer::error(400, "The session already holds part of the content; send Content-Range", "invalid");
    }
    s.received += body;
    if (s.received.size() < total) return resume_incomplete(s.received);
    // This matters for a PUT without Content-Range; with the header, the total was compared with
    // the declared length above.
    if (s.length && s.received.size() != *s.length)
        return Answer::error(400, "Upload length does not match X-Upload-Content-Length", "invalid");

    Answer done = finish(s);
    // A session counts as finished after a successful answer with an id. When finish fails, it
    // stays open and keeps its bytes.
    if (done.status >= 200 && done.status <= 299) {
        auto made = nlohmann::json::parse(done.body, nullptr, false);
        if (made.is_object() && made.contains("id")) s.finished = made["id"].get<std::string>();
    }
    return done;
}

}  // namespace velmora::testing
