! Data fitting called from Fortran through libwox_rt.so.2 into the
! computing stand-in back end, the way a Fortran program calls it: every
! argument by reference, results checked against values computed here. Every
! INTEGER the entries read ends a page that is followed by an inaccessible
! one, so an entry that reads beyond it faults.
!
! Built twice (see CMakeLists.txt): WOX_E2E_INT = 4 for the default (LP64)
! layer, 8 for a run under WOX_INTERFACE_LAYER=ILP64. The codes are those
! of the stand-in (sdf_codes.h).
program wox_vs_df_fortran
  use, intrinsic :: iso_c_binding
  implicit none

  integer, parameter :: ik = WOX_E2E_INT
  integer(ik), parameter :: no_hint = 0, pp_linear = 2, pp_default = 0, no_bc = 0, no_ic = 0, &
                            pp_spline = 0, method_std = 0, interp = 1, method_pp = 1

  interface
    function defined_in_entry_library(name) bind(C, name='wox_e2e_defined_in_entry_library')
      import :: c_char, c_int
      character(kind=c_char), intent(in) :: name(*)
      integer(c_int) :: defined_in_entry_library
    end function
    function guarded_integer(value, size) bind(C, name='vs_df_guarded_integer')
      import :: c_int32_t, c_int64_t, c_ptr
      integer(c_int64_t), value :: value
      integer(c_int32_t), value :: size
      type(c_ptr) :: guarded_integer
    end function
    ! With an interface only to pass a null address for the last hint,
    ! which the entry reads as 0.
    function dfdnewtask1d(task, nx, x, xhint, ny, y, yhint) bind(C, name='dfdnewtask1d_')
      import :: c_int, c_int64_t, c_double, c_ptr, ik
      integer(c_int64_t) :: task
      integer(ik) :: nx, xhint, ny
      real(c_double) :: x(*), y(*)
      type(c_ptr), value :: yhint
      integer(c_int) :: dfdnewtask1d
    end function
    ! The upper-case form of the same entry.
    function construct_upper(task, format, method) bind(C, name='DFDCONSTRUCT1D_')
      import :: c_int, c_int64_t, ik
      integer(c_int64_t) :: task
      integer(ik) :: format, method
      integer(c_int) :: construct_upper
    end function
  end interface

  integer(4), external :: dfdeditppspline1d, dfdinterpolate1d, dfdintegrate1d, dfdeletetask
  integer :: failures = 0

  print '(a, i0, a/)', 'Data fitting through libwox_rt.so.2 (Fortran, ', 8 * ik, '-bit integers)'
  call expect_defined('dfdnewtask1d_')
  call expect_defined('DFDCONSTRUCT1D_')
  call data_fitting()

  if (failures /= 0) then
    print '(/i0, a)', failures, ' results differ from the reference answers'
    stop 1
  end if
  print '(/a)', 'all results agree with the reference answers'

contains

  ! A fresh guarded INTEGER holding value.
  function guarded(value) result(p)
    integer(ik), intent(in) :: value
    integer(ik), pointer :: p
    call c_f_pointer(guarded_integer(int(value, c_int64_t), int(ik, c_int32_t)), p)
  end function

  subroutine expect_defined(name)
    character(*), intent(in) :: name
    if (defined_in_entry_library(name // c_null_char) == 0) failures = failures + 1
  end subroutine

  subroutine expect_status(what, status)
    character(*), intent(in) :: what
    integer(4), intent(in) :: status
    if (status == 0) then
      print '(a34, a, i0)', what, ' status ', status
    else
      print '(a34, a, i0, a)', what, ' status ', status, '   WRONG'
      failures = failures + 1
    end if
  end subroutine

  subroutine expect_close(what, got, want, tolerance)
    character(*), intent(in) :: what
    real(8), intent(in) :: got(:), want(:), tolerance
    integer :: i
    do i = 1, size(want)
      if (abs(got(i) - want(i)) <= tolerance * (1 + abs(want(i)))) then
        print '(a26, a, i0, a, f16.9, a, f16.9)', what, ' [', i, ']', got(i), '  reference', want(i)
      else
        print '(a26, a, i0, a, f16.9, a, f16.9, a)', what, ' [', i, ']', got(i), '  reference', want(i), '   WRONG'
        failures = failures + 1
      end if
    end do
  end subroutine

  subroutine data_fitting()
    integer, parameter :: nx = 5, nsite = 5, nlim = 3
    real(8), parameter :: x(nx) = [0d0, 1d0, 3d0, 4d0, 6d0], y(nx) = [1d0, 3d0, 2d0, 5d0, 4d0]
    real(8), parameter :: site(nsite) = [0.5d0, 2d0, 3.5d0, 5d0, 6d0]
    real(8), parameter :: llim(nlim) = [0d0, 0.5d0, 2d0], rlim(nlim) = [6d0, 3.5d0, 5d0]
    real(8) :: coefficients(2 * (nx - 1)), r(2 * nsite), want(2 * nsite), bc(1), ic(1), datahint(1)
    real(8) :: slope, lo, hi, total
    integer(ik) :: dorder(2) = [1, 1], cell(nsite)
    integer(c_int64_t) :: task = 0
    integer :: i, j

    call expect_status('dfdnewtask1d_', &
      dfdnewtask1d(task, guarded(int(nx, ik)), x, guarded(no_hint), guarded(1_ik), y, c_null_ptr))
    call expect_status('dfdeditppspline1d_', &
      dfdeditppspline1d(task, guarded(pp_linear), guarded(pp_default), guarded(no_bc), bc, guarded(no_ic), ic, &
                        coefficients, guarded(no_hint)))
    call expect_status('DFDCONSTRUCT1D_', construct_upper(task, guarded(pp_spline), guarded(method_std)))

    ! Values and first derivatives at the sites, and their cells.
    call expect_status('dfdinterpolate1d_', &
      dfdinterpolate1d(task, guarded(interp), guarded(method_pp), guarded(int(nsite, ik)), site, guarded(no_hint), &
                       guarded(2_ik), dorder, datahint, r, guarded(no_hint), cell))
    do j = 1, nsite
      i = 1
      do while (i + 1 < nx .and. site(j) >= x(i + 1))
        i = i + 1
      end do
      slope = (y(i + 1) - y(i)) / (x(i + 1) - x(i))
      want(2 * j - 1) = y(i) + slope * (site(j) - x(i))
      want(2 * j) = slope
      if (cell(j) /= i) then
        print '(a, f6.2, a, i0, a, i0, a)', 'cell of site ', site(j), ': ', cell(j), ', reference ', i, '   WRONG'
        failures = failures + 1
      end if
    end do
    call expect_close('interpolation', r, want, 1d-14)

    ! Integrals: trapezoids of the piecewise linear function.
    call expect_status('dfdintegrate1d_', &
      dfdintegrate1d(task, guarded(method_pp), guarded(int(nlim, ik)), llim, guarded(no_hint), rlim, &
                     guarded(no_hint), datahint, datahint, r, guarded(no_hint)))
    do j = 1, nlim
      total = 0
      do i = 1, nx - 1
        lo = max(x(i), llim(j))
        hi = min(x(i + 1), rlim(j))
        if (hi <= lo) cycle
        slope = (y(i + 1) - y(i)) / (x(i + 1) - x(i))
        total = total + (hi - lo) * (y(i) + slope * ((lo + hi) / 2 - x(i)))
      end do
      want(j) = total
    end do
    call expect_close('integral', r(1:nlim), want(1:nlim), 1d-14)

    call expect_status('dfdeletetask_', dfdeletetask(task))
    if (task /= 0) then
      print '(a)', 'dfdeletetask_ left a handle   WRONG'
      failures = failures + 1
    end if
  end subroutine

end program
