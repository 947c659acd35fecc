// options.cpp: the test bed's command line (see options.h).
#include "game/options.h"

#include <getopt.h>

#include "io/number_text.h"

// One string literal joined from adjacent pieces, so the caller has nothing to free; main prints
// it to stdout for --help and to stderr after an error. Its numbers are written by hand: the
// ranges repeat the checks in ParseTestbedOptions, 100000000 repeats kWatchBudget and 0.25 s
// repeats kWatchTimeLimit, so a change there needs one here too.
const char* TestbedUsage() {
    return "usage: testbed [--seed S] [--watch] [--budget N] [--assets DIR] [--capture N OUT]\n"
           "               [--capture-from F] [--view close|overview|field] [--no-trails]\n"
           "               [--threads N] [--no-cull] [--rank R] [--fixed-rand C]\n"
           "               [--emitter X,Y] [--repeat-as-written] [--record R.rep | --replay "
           "R.rep]\n"
           "               [FILE]\n"
           "  FILE           a compiled script (.lsb), a pattern (.pat) or a BulletML file\n"
           "                 (.xml); test.lsb by default\n"
           "  --seed S       seed the script generator with S (0..4294967295), not the time\n"
           "  --watch        reload FILE whenever it is saved; errors show in the window;\n"
           "                 a run of init or update may take at most 0.25 s\n"
           "  --assets DIR   read the images and FreeMono.ttf from DIR (default: here)\n"
           "  --threads N    run the bullet passes on N threads (1..64; 1: on one thread as\n"
           "                 before; default: the machine's cores, at most 8)\n"
           "  --no-cull      send every bullet to the driver, seen or not (for measuring)\n"
           "  --capture N OUT  write the next N frames to OUT (NAME.gif, NAME.mp4,\n"
           "                 NAME.webm, or a folder of PNGs), then exit\n"
           "  --capture-from F  start the capture at pattern frame F (the frames before\n"
           "                 run as fast as they can)\n"
           "  --view overview  start in the overview and stay there (default: close)\n"
           "  --view field   start in the field view: the whole field from above (F)\n"
           "  --no-trails    clear the scene every frame: bullets leave no streaks (T\n"
           "                 switches while running)\n"
           "  --budget N     at most N instructions a run of init or update (1..2147483647;\n"
           "                 default 100000000 under --watch, else 2147483647)\n"
           "  --rank R       the pattern's rank (a BulletML file's $rank), 0..1 (0.5)\n"
           "  --fixed-rand C every $rand of a BulletML file is C (else the generator's)\n"
           "  --emitter X,Y  where a BulletML file's emitter stands (400,100)\n"
           "  --repeat-as-written  a BulletML <repeat> whose times come out below 1 runs\n"
           "                 not at all, as the document says (else once, as libbulletml)\n"
           "  --record R.rep keep what you do in the window as a replay, written when\n"
           "                 the window closes\n"
           "  --replay R.rep play a replay back: its keys, seed and options (Space, S,\n"
           "                 P, T and F still work)\n";
}

// An explicit --budget wins even under --watch: "--watch --budget 5000" gives 5000, "--watch"
// alone kWatchBudget.
int32_t RunBudget(const TestbedOptions& options) {
    if (options.budget) return *options.budget;
    // 2147483647 is the largest int32_t, and also the highest value --budget accepts.
    return options.watch ? kWatchBudget : 2147483647;
}

// Reads the options in a loop, then FILE from what is left, then checks the combinations. A null
// result with an empty `error` means --help to main (usage on stdout, status 0), so every failing
// path has to leave a reason in `error`, or a bad command line would end as a success.
std::optional<TestbedOptions> ParseTestbedOptions(int argc, char** argv, std::string& error) {
    // getopt_long returns these values from the table below. They have to differ from each other
    // and from '?' (63), which it returns for an option it cannot accept, and from -1, which ends
    // the loop.
    enum { kSeed = 1, kWatch, kAssets, kCapture, kHelp, kNoTrails, kBudget };
    enum { kCaptureFrom = 100, kView };  // the capture's start and the camera
    enum { kThreads = 200, kNoCull };  // the bullet passes' threads and culling
    enum {
        kRank = 300,
        kFixedRand,
        kEmitter,
        kRepeatAsWritten
    };                                           // how a BulletML file is compiled
    enum { kRecord = 400, kReplay };             // replays
    // With a null flag pointer, getopt_long returns the row's last field, the one the switch
    // tests. The row of zeros ends the table; without it the search would run past the array.
    static const option kLong[] = {
        {"seed", required_argument, nullptr, kSeed},
        {"watch", no_argument, nullptr, kWatch},
        {"assets", required_argument, nullptr, kAssets},
        {"capture", required_argument, nullptr, kCapture},
        {"help", no_argument, nullptr, kHelp},
        {"no-trails", no_argument, nullptr, kNoTrails},
        {"budget", required_argument, nullptr, kBudget},
        {"capture-from", required_argument, nullptr, kCaptureFrom},
        {"view", required_argument, nullptr, kView},
        {"threads", required_argument, nullptr, kThreads},
        {"no-cull", no_argument, nullptr, kNoCull},
        {"rank", required_argument, nullptr, kRank},
        {"fixed-rand", required_argument, nullptr, kFixedRand},
        {"emitter", required_argument, nullptr, kEmitter},
        {"repeat-as-written", no_argument, nullptr, kRepeatAsWritten},
        {"record", required_argument, nullptr, kRecord},
        {"replay", required_argument, nullptr, kReplay},
        {nullptr, 0, nullptr, 0},
    };
    TestbedOptions options;
    // getopt keeps its position in a global; setting it back lets the function parse from the
    // first argument on each call.
    optind = 1;
    // Stops getopt from printing its own message, since the reason goes back through `error`.
    opterr = 0;
    int c;
    // The empty short-option string means that only long options are known.
    while ((c = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
        uint64_t v;
        switch (c) {
        case kSeed:
            // The second argument is the largest value accepted, so the cast below loses nothing:
            // 4294967296 is refused and does not wrap to 0.
            if (!ParseWholeNumber(optarg, UINT32_MAX, v)) {
                error = std::string("--seed takes a number 0..4294967295, not \"") + optarg + "\"";
                return std::nullopt;
            }
            options.seed = static_cast<uint32_t>(v);
            break;
        case kWatch: options.watch = true; break;
        case kAssets: options.assetsDir = optarg; break;
        case kCapture:
            // --capture N OUT: OUT is the next argument.
            if (!ParseWholeNumber(optarg, 1000000, v) || v == 0) {
                error =
                    std::string("--capture takes a frame count 1..1000000, not \"") + optarg + "\"";
                return std::nullopt;
            }
            // getopt_long hands over one value per option, so OUT is taken by hand. For "testbed
            // --capture 60 out.gif" optind is 3 here and argc is 4; argv[3] becomes OUT and optind
            // moves to 4. Without that step out.gif would be taken for FILE.
            if (optind >= argc) {
                error = "--capture N OUT: OUT is missing";
                return std::nullopt;
            }
            options.captureFrames = static_cast<int>(v);
            options.captureOut = argv[optind++];
            break;
        // Returns at once, so arguments after --help are not looked at.
        case kHelp: error = ""; return std::nullopt;
        case kNoTrails: options.trails = false; break;
        case kBudget:
            if (!ParseWholeNumber(optarg, 2147483647, v) || v == 0) {
                error = std::string("--budget takes an instruction count 1..2147483647, not \"") +
                        optarg + "\"";
                return std::nullopt;
            }
            options.budget = static_cast<int32_t>(v);
            break;
        case kCaptureFrom:
            // Zero is allowed here, unlike for --capture, where a count of 0 stands for no
            // capture.
            if (!ParseWholeNumber(optarg, 100000000, v)) {
                error = std::string("--capture-from takes a pattern frame 0..100000000, not \"") +
                        optarg + "\"";
                return std::nullopt;
            }
            options.captureFrom = static_cast<int64_t>(v);
            break;
        case kView:
            if (std::string(optarg) != "close" && std::string(optarg) != "overview" &&
                std::string(optarg) != "field") {
                error =
                    std::string("--view takes close, overview or field, not \"") + optarg + "\"";
                return std::nullopt;
            }
            // Both flags are set each time, so the last --view wins: "--view field --view
            // overview" leaves only overview true, and "close" clears both.
            options.overview = std::string(optarg) == "overview";
            options.field = std::string(optarg) == "field";
            break;
        case kThreads:
            // Zero is refused because options.threads == 0 already means a count chosen from the
            // machine's cores.
            if (!ParseWholeNumber(optarg, 64, v) || v == 0) {
                error = std::string("--threads takes a thread count 1..64, not \"") + optarg + "\"";
                return std::nullopt;
            }
            options.threads = static_cast<int>(v);
            break;
        case kNoCull: options.cull = false; break;
        case kRecord: options.recordPath = optarg; break;
        case kReplay: options.replayPath = optarg; break;
        case kRank:
        case kFixedRand:
        case kEmitter:
            // The three share one parser, which gets the option's name without dashes and stores
            // into options.bulletml. It has to fill `error` when it returns false, as nothing is
            // added here.
            if (!ParseBulletMLOption(c == kRank        ? "rank"
                                     : c == kFixedRand ? "fixed-rand"
                                                       : "emitter",
                                     optarg, options.bulletml, error))
                return std::nullopt;
            break;
        case kRepeatAsWritten: options.bulletml.repeatAsWritten = true; break;
        default:
            // optopt is 0 for an unknown long option, but holds the option's value when its
            // argument is missing: a final "--seed" gives 1 and so the first wording.
            error = optopt ? std::string("unknown option or missing value: ") + argv[optind - 1]
                           : std::string("unknown option: ") + argv[optind - 1];
            return std::nullopt;
        }
    }
    if (optind < argc) {
        options.file = argv[optind++];
        // Tells a "test.lsb" typed by the user from the default of the same name.
        options.fileGiven = true;
    }
    if (optind < argc) {
        error = std::string("more than one FILE: ") + argv[optind];
        return std::nullopt;
    }
    // The combinations are checked after the loop, so the order of the options does not matter.
    if (!options.recordPath.empty() && !options.replayPath.empty()) {
        error = "--record and --replay cannot be used together";
        return std::nullopt;
    }
    if (!options.replayPath.empty() && options.watch) {
        error = "--replay and --watch cannot be used together (a replay holds one file's run)";
        return std::nullopt;
    }
    // AssetPath puts in its own slash, so "img/" is kept as "img". The empty test comes first
    // because back() on an empty string is undefined.
    if (!options.assetsDir.empty() && options.assetsDir.back() == '/') options.assetsDir.pop_back();
    return options;
}

// `name` is appended as it is and may hold a subfolder: with "img", "sky/Universe_u.png" becomes
// "img/sky/Universe_u.png".
std::string AssetPath(const TestbedOptions& options, const char* name) {
    if (options.assetsDir.empty()) return std::string("./") + name;
    return options.assetsDir + "/" + name;
}
