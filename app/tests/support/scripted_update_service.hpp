#pragma once
// An update service whose answers the test scripts, cycle by cycle, and
// that records what it was asked.
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tallymere/app/app.hpp"
#include "tallymere/app/update_service.hpp"

namespace tallymere::app::testing {

using CheckAnswer = std::expected<std::optional<UpdateDescriptor>, std::string>;
using DownloadAnswer = std::expected<std::vector<std::uint8_t>, std::string>;

UpdateDescriptor release(const std::string& version, std::optional<std::string> notes = std::nullopt);

class ScriptedUpdates {
public:
    // Answers for the next checks and downloads, in order; when they run out,
    // checks find nothing and downloads fail.
    void add_check(CheckAnswer answer);
    // `stream_ended`: the byte stream reached its end (so the finished
    // callback runs) before the answer.
    void add_download(DownloadAnswer answer, bool stream_ended = true);
    void set_install(std::expected<void, std::string> result);

    // A script that `app` obtains its services on.
    static std::shared_ptr<ScriptedUpdates> attach_to(App& app);

    std::vector<std::string> downloads() const;  // versions asked for
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> installs() const;

private:
    friend class ScriptedService;
    mutable std::mutex mutex_;
    std::deque<CheckAnswer> checks_;
    std::deque<std::pair<DownloadAnswer, bool>> download_answers_;
    std::expected<void, std::string> install_ = {};
    std::vector<std::string> downloads_;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> installs_;
};

}  // namespace tallymere::app::testing
