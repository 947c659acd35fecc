// double_spiral.pat: two arms turning in opposite directions; every bullet
// changes its look as it ages -- a pellet when new, then an orb, a ring and
// a star. The handles and birth frames live in a ring buffer; a handle whose
// bullet has left the field (its slot taken by a newer one) does nothing.
const KEEP = 512

let handles[KEEP]
let born[KEEP]
let next = 0

fn look(age) {
    if age < 30 { return PELLET }
    if age < 60 { return ORB }
    if age < 90 { return RING }
    return STAR
}

task arm(direction: real, speed: real) {
    let a = 0.0
    while true {
        handles[next] = fire(400.0, 300.0, speed, a, PELLET)
        born[next] = frame
        next = (next + 1) % KEEP
        a += 11.0 * direction
        wait(2)
    }
}

task main() {
    spawn arm(1.0, 2.0)
    spawn arm(-1.0, 1.6)
}

update {
    // Every ten frames, give each remembered bullet the look of its age.
    if frame % 10 == 0 {
        for k in 0..KEEP {
            sprite(handles[k], look(frame - born[k]))
        }
    }
}
