; Stand-in for delete_object ($C6:0B0B) in the sprite and enemy tests, planted
; only while no game source holds that routine: clears slot X's handler and
; order byte (it neither returns the slot to the ring nor unlinks it).
; Returns with a 16-bit accumulator.

.p816
.smart +
.include "../game/wram.inc"

.segment "CODE"
        .i16
        rep #$20
        stz obj_handler,x
        stz obj_handler+2,x
        rtl
