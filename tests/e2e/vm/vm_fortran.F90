! End to end from Fortran: vector-math entries called as a gfortran program
! calls them (every argument by address, names in lower case with a
! trailing underscore), through libwox_rt.so.2 into the computing stand-in
! back end; each result is compared with the intrinsic function. Built with
! WOX_E2E_INT = 4 or 8 (the default INTEGER kind of the program) and, with
! WOX_E2E_NAMES64, calling the _64 names.
#ifdef WOX_E2E_NAMES64
#define VM(name) name/**/_64
#else
#define VM(name) name
#endif
program vm_e2e
  use, intrinsic :: iso_c_binding
  implicit none

  interface
    ! An INTEGER of `bytes` bytes holding `value`, ending where an
    ! inaccessible page begins (tests/e2e/e2e_support.c).
    function guarded_integer(value, bytes) bind(C, name='wox_e2e_guarded_integer')
      import :: c_ptr, c_int64_t, c_int32_t
      integer(c_int64_t), value :: value
      integer(c_int32_t), value :: bytes
      type(c_ptr) :: guarded_integer
    end function
    function wox_vm_e2e_seen_mode() bind(C, name='wox_vm_e2e_seen_mode')
      import :: c_int
      integer(c_int) :: wox_vm_e2e_seen_mode
    end function
  end interface

  integer, parameter :: ik = WOX_E2E_INT
  integer(ik), parameter :: n = 6
  double precision :: x(n) = [0.25d0, 1.5d0, 2d0, 3.75d0, 0.5d0, 1.25d0]
  double precision :: y(n) = [1.5d0, -2d0, -0.5d0, 3d0, 0.75d0, -2.25d0]
  double precision :: r(3 * n), s(3 * n), b
  real :: xs(n), rs(n)
  complex(kind(1d0)) :: z(3), zr(3), zb
  integer(ik), pointer :: guarded_count
  integer(ik) :: mode, old_mode, two = 2, three = 3
  integer(c_int) :: mode32
  integer(c_int), pointer :: guarded_mode
  integer :: failures = 0
#ifdef WOX_E2E_NAMES64
  integer(8), external :: vmlsetmode_64, vmlgetmode_64
#else
  integer(c_int), external :: vmlsetmode, vmlgetmode
#endif

  print '(a, i0, a/)', 'vector math from Fortran through libwox_rt.so.2 (INTEGER of ', ik, ' bytes)'

  call VM(vdsin)(n, x, r)
  call report('vdsin', r(1:n), sin(x), 1d-15)
  call VM(vdexp)(n, x, r)
  call report('vdexp', r(1:n), exp(x), 1d-15)
  call VM(vdln)(n, x, r)
  call report('vdln', r(1:n), log(x), 1d-15)
  xs = real(x)
  call VM(vssqrt)(n, xs, rs)
  call report('vssqrt', dble(rs), dble(sqrt(xs)), 1d-7)
  call VM(vdatan2)(n, y, x, r)
  call report('vdatan2', r(1:n), atan2(y, x), 1d-15)
  b = 2.5d0
  call VM(vdpowx)(n, x, b, r)
  call report('vdpowx (b = 2.5)', r(1:n), x ** 2.5d0, 1d-15)
  z = [(1d0, 2d0), (-0.5d0, 0.25d0), (3d0, -1d0)]
  zb = (1.5d0, -0.5d0)
  call VM(vzpowx)(3_ik, z, zb, zr)
  call report('vzpowx', [dble(zr), aimag(zr)], [dble(z ** zb), aimag(z ** zb)], 1d-14)
  call VM(vzexp)(3_ik, z, zr)
  call report('vzexp', [dble(zr), aimag(zr)], [dble(exp(z)), aimag(exp(z))], 1d-15)
  call VM(vdsincos)(n, x, r, s)
  call report('vdsincos', [r(1:n), s(1:n)], [sin(x), cos(x)], 1d-15)

  ! Strided: every second element of x into every third of r.
  r = 0
  call VM(vdsini)(three, x, two, r, three)
  call report('vdsini (inca 2, incr 3)', r(1:7:3), sin(x(1:5:2)), 1d-15)
  r = 0
  call VM(vdhypoti)(two, x, three, y, two, r, three)
  call report('vdhypoti (inca 3, incb 2, incr 3)', r(1:4:3), hypot(x(1:4:3), y(1:3:2)), 1d-15)

  ! Mode forms: the routine sees the mode; the previous one comes back.
  mode = 17
  old_mode = VM(vmlsetmode)(mode)
  mode = 34
  call VM(vmdcos)(n, x, r, mode)
  call report('vmdcos', r(1:n), cos(x), 1d-15)
  call check('vmdcos: the routine saw mode 34', wox_vm_e2e_seen_mode() == 34)
  call check('vmdcos: mode 17 again afterwards', VM(vmlgetmode)() == 17)
  r = 0
  mode = 51
  call VM(vmdhypoti)(two, x, three, y, two, r, three, mode)
  call report('vmdhypoti (mode form, strided)', r(1:4:3), hypot(x(1:4:3), y(1:3:2)), 1d-15)
  call check('vmdhypoti: the routine saw mode 51', wox_vm_e2e_seen_mode() == 51)

  ! The count and the mode at the end of a page followed by an inaccessible
  ! page: a read past the caller's INTEGER faults.
  call c_f_pointer(guarded_integer(5_c_int64_t, int(ik, c_int32_t)), guarded_count)
  r = 0
  call VM(vdsin)(guarded_count, x, r)
  call report('vdsin (count at a page end)', r(1:5), sin(x(1:5)), 1d-15)
  call c_f_pointer(guarded_integer(68_c_int64_t, 4_c_int32_t), guarded_mode)
  mode32 = guarded_mode
  call c_f_pointer(guarded_integer(5_c_int64_t, int(ik, c_int32_t)), guarded_count)
  call VM(vmdexp)(guarded_count, x, r, guarded_mode)
  call report('vmdexp (count and mode at a page end)', r(1:5), exp(x(1:5)), 1d-15)
  call check('vmdexp: the routine saw mode 68', wox_vm_e2e_seen_mode() == mode32)

  print *
  if (failures == 0) then
    print '(a)', 'all results agree with the intrinsic functions'
  else
    print '(a)', 'SOME RESULTS DIFFER'
    error stop 1
  end if

contains

  subroutine report(what, got, expected, tolerance)
    character(*), intent(in) :: what
    double precision, intent(in) :: got(:), expected(:), tolerance
    logical :: ok
    ok = all(abs(got - expected) <= tolerance * max(1d0, abs(expected)))
    if (.not. ok) failures = failures + 1
    print '(a, t44, a)', what, merge('agrees          ', 'DIFFERS         ', ok)
  end subroutine

  subroutine check(what, ok)
    character(*), intent(in) :: what
    logical, intent(in) :: ok
    if (.not. ok) failures = failures + 1
    print '(a, t44, a)', what, merge('yes', 'NO ', ok)
  end subroutine

end program
