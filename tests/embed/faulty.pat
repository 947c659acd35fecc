// faulty.pat: a pattern that compiles and stops with a fatal script error
// at frame 120 (an integer division by a zero known only when it runs), for
// the embedding test: the host must say the one line, with the source's
// file:line:col, and exit with 3.
let zero = 0
let shots = 0

update {
    fire(400.0, 150.0, 2.0, 90.0, STAR)
    if frame == 120 {
        shots = 10 / zero
    }
}
