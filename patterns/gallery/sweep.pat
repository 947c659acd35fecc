// sweep.pat: a sweeping line. A line of 11 kunai stands across the top of
// the field and turns as one about its centre, 1 degree a frame, first
// one way then back; every fourth frame each kunai lets go of a rice grain
// along the line's normal.
const LEN = 11
let line[11]
let turn = 0.0
let dir = 1.0

update {
    if frame == 0 {
        for k in 0..LEN {
            line[k] = fire(400.0, 150.0, 0.0, 0.0, KUNAI)
        }
    }
    if frame % 120 == 0 and frame > 0 { dir = -dir }
    turn += dir
    for k in 0..LEN {
        let b = line[k]
        let r = (k - LEN / 2) * 28.0
        b.x = 400.0 + r * cos(turn)
        b.y = 150.0 + r * sin(turn)
        b.angle = turn + 90.0
        if frame % 4 == 0 and k != LEN / 2 {
            fire(b.x, b.y, 2.5, turn + 90.0, RICE)
        }
    }
}
