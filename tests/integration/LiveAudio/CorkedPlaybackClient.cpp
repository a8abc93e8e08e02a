// A sound-server client with one paused (corked) playback stream, announced with the
// application id and name given on the command line; it runs until killed.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    // Wrong usage exits with 2, while any connection or stream failure exits with 1, so a test can
    // tell the two apart.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APPLICATION-ID APPLICATION-NAME\n", argv[0]);
        return 2;
    }
    pa_proplist* properties = pa_proplist_new();
    // The same property list is given to both the context and the stream, so both carry the given
    // application id and name.
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, argv[1]);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, argv[2]);
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new_with_proplist(pa_mainloop_get_api(loop), argv[2], properties);
    // With NOAUTOSPAWN, the client fails when no server is reachable instead of starting one.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        // Iterates the main loop in blocking mode until the context is ready; a failed or
        // terminated state, or a loop error, ends the program with 1.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || pa_mainloop_iterate(loop, 1, nullptr) < 0) return 1;
    }
    pa_sample_spec spec{.format = PA_SAMPLE_S16LE, .rate = 48000, .channels = 2};
    pa_stream* stream = pa_stream_new_with_proplist(context, "paused", &spec, nullptr, properties);
    // START_CORKED makes the stream exist on the server but paused, so it plays nothing.
    if (!stream || pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0) {
        return 1;
    }
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || pa_mainloop_iterate(loop, 1, nullptr) < 0) return 1;
    }
    // Printed only once the stream is ready, so a parent that reads this line knows the stream is
    // visible on the server.
    std::printf("ready\n");
    std::fflush(stdout);
    int ignored = 0;
    // Keeps the context and stream alive; nothing here quits the loop.
    pa_mainloop_run(loop, &ignored);
    return 0;
}
