// template.pat: a pattern to start from. Copy it to a folder of your own,
// open it with `tools/run.sh --watch mine.pat` and change it: every save
// shows at once. docs/language.md has the whole language.
//
// The field is 800 x 600, (0, 0) at the top left, y growing down the field;
// the player starts at (400, 400). An angle is in degrees: 0 is +x, 90 is +y
// (toward the player's start from above).

const SHOTS = 12                // bullets a ring
const EVERY = 20                // frames between rings

let turn = 0.0                  // a global: it keeps its value from frame to frame

// Runs once, before the first frame.
init {
    turn = 0.0
}

// Runs at the start of every frame (60 a second).
update {
    if frame % EVERY == 0 {
        for k in 0..SHOTS {
            fire(400.0, 150.0, 2.0, turn + k * 360.0 / SHOTS, STAR)
        }
        turn += 5.0
    }
}

// A task waits a number of frames and goes on where it waited; `main`
// starts by itself on the first frame.
task main() {
    while true {
        wait(90)
        fire(400.0, 150.0, 3.0, aim(400.0, 150.0), KUNAI)   // one aimed at the player
    }
}
