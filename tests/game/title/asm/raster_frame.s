; Assembled at $C0:8000 by the build (asm_blob "title_raster_frame"): a
; cartridge program around the title's raster job A for a whole-machine run.
; Entries: main at +0, IRQ at +3, NMI at +6, raster routine A's stand-in at
; +9 (the test plants a JML to it at $C5:43BB, where the game's routine is).
;
; Main shows the backdrop (colour 0) in blue, runs raster job A as the
; vblank-queue drain would (its body, through the interpreter's bounce) and
; enables the H/V timer interrupt. Once the test sets GO it acknowledges a
; timer interrupt raised while it waited and lets the interrupts in. The IRQ
; handler reaches the raster routine through irq_handler_ptr, as the game's
; does (call_function_at_00d0); the stand-in latches the beam position and
; turns the backdrop red.
.p816
.smart +

INIDISP     = $2100
TM          = $212C
TS          = $212D
CGADD       = $2121
CGDATA      = $2122
SLHV        = $2137
OPHCT       = $213C
OPVCT       = $213D
NMITIMEN    = $4200
HTIMEH      = $4208
VTIMEH      = $420A
TIMEUP      = $4211

GO          = $0030     ; set by the test
SPINS       = $0032     ; word: passes of the spin loop
LATCH_H     = $0020     ; word: OPHCT at the raster routine
LATCH_V     = $0022     ; word: OPVCT at the raster routine
RASTER_RUNS = $0024     ; byte

raster_job_a            = $C543CA
call_function_at_00d0   = $C40579

entries:
        jmp main
        jmp irq
        jmp nmi
        jmp raster_a

main:
        rep #$30
        ldx #$01FF
        txs
        lda #$0000
        tcd
        sep #$20
        pha
        plb                             ; DB = 0
        lda #$0F
        sta INIDISP                     ; full brightness, no forced blank
        stz TM                          ; no layer: the backdrop everywhere
        stz TS
        stz CGADD
        lda #$00
        sta CGDATA
        lda #$7C                        ; blue
        sta CGDATA
        rep #$30
        jsl raster_job_a                ; the job, as the drain runs it
        sep #$20
        stz VTIMEH
        stz HTIMEH
        lda #$30                        ; H and V timer interrupt
        sta NMITIMEN
wait:   lda GO
        beq wait
        lda TIMEUP                      ; a timer interrupt raised while waiting is not served
        cli
spin:   rep #$20
        inc SPINS
        sep #$20
        bra spin

irq:
        rep #$30
        pha
        phx
        phy
        sep #$20
        lda TIMEUP                      ; acknowledged
        sep #$30
        jsl call_function_at_00d0       ; jml [irq_handler_ptr]
        rep #$30
        ply
        plx
        pla
        rti

nmi:
        rti

raster_a:
        sep #$20
        lda SLHV                        ; latch the beam position
        lda OPHCT
        sta LATCH_H
        lda OPHCT
        sta LATCH_H+1
        lda OPVCT
        sta LATCH_V
        lda OPVCT
        sta LATCH_V+1
        inc RASTER_RUNS
        stz CGADD
        lda #$1F                        ; red
        sta CGDATA
        stz CGDATA
        rtl
