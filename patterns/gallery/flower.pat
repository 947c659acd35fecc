// flower.pat: a six-petalled flower that opens every 40 frames. Each ring
// has 72 bullets; a bullet's speed follows the petals (a rose curve), so the
// ring grows into a flower, and every flower is turned 10 degrees further.
const BULLETS = 72
const PETALS = 6

let turn = 0.0

update {
    if frame % 40 == 0 {
        for k in 0..BULLETS {
            let a = k * 360.0 / BULLETS
            // |sin(3a)| is 0 between the petals and 1 at their tips.
            let speed = 0.8 + 1.6 * abs(sin(a * PETALS / 2.0))
            fire(400.0, 260.0, speed, a + turn, DIAMOND)
        }
        turn += 10.0
    }
}
