/*
 * Holds one script, one responder, one event log and one object counter, all guarded by a single
 * mutex. A fake operation records its event, gets its result from AnswerFor and then hands the
 * scripted failure to Raise, which throws or returns. Readers receive copies, so no caller keeps a
 * reference to guarded state.
 */
#include "FakeBindingScript.h"

#include <mutex>
#include <stdexcept>

namespace fake_binding {
namespace {

struct OwnError : std::exception {
    const char* what() const noexcept override { return "own error"; }
};

struct Unrelated {
    int code = 7;
};

std::mutex mutex;
Script script;
std::vector<Event> events;
int objects = 0;
Responder responder;

}  // namespace

void SetScript(const Script& replacement) {
    std::lock_guard<std::mutex> lock(mutex);
    script = replacement;
}

void SetResponder(Responder replacement) {
    std::lock_guard<std::mutex> lock(mutex);
    responder = std::move(replacement);
}

Answer AnswerFor(const Event& event) {
    Responder current;
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = responder;
        answer = {script.boolResult, script.intResult, script.nameResult};
    }
    // The lock is released by now, so a responder may call functions here that take it; std::mutex
    // cannot be locked twice by one thread.
    return current ? current(event) : answer;
}

Script CurrentScript() {
    std::lock_guard<std::mutex> lock(mutex);
    return script;
}

void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    events.clear();
    objects = 0;
}

int NextObjectNumber() {
    std::lock_guard<std::mutex> lock(mutex);
    // Incremented before it is returned, so the first object after a Reset is number 1.
    return ++objects;
}

void Record(Event event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
}

std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

void Raise(Failure failure) {
    switch (failure) {
        case Failure::None:
            return;
        case Failure::RuntimeError:
            throw std::runtime_error("scripted failure");
        case Failure::OwnStandardError:
            throw OwnError();
        case Failure::Integer:
            throw 17;
        case Failure::UnrelatedClass:
            throw Unrelated();
        case Failure::CString:
            throw "scripted failure";
    }
}

}  // namespace fake_binding
