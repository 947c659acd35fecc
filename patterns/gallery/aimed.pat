// aimed.pat: streams aimed at the player. Five emitters along the top edge
// take turns firing five-way volleys at where the player is now (aim); the
// volleys get faster as the pattern goes on.
const EMITTERS = 5
const SPREAD = 6.0

fn emitter_x(k) {
    return 80.0 + k * 160.0
}

task volley(k) {
    let x = emitter_x(k)
    let y = 20.0
    let toward = aim(x, y)
    let speed = min(2.0 + frame / 300.0, 5.0)
    for shot in -2..3 {
        fire(x, y, speed, toward + shot * SPREAD, RICE)
    }
}

update {
    if frame % 8 == 0 {
        let k = (frame / 40) % EMITTERS
        spawn volley(k)
        spawn volley((k + 2) % EMITTERS)
    }
}
